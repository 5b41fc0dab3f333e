# The D_SENSE marker is written by the rule of every file: a link another
# user planted in the markers' folder (once others may write it) is never
# written through; its target stays as it was and the start says why.
folder=$XDG_DATA_HOME/vata/devices
# A kill -9 leaves the marker behind: its name, then a start that finds it
# gives D_SENSE back and removes it.
mkfifo cmds
timeout 60 "$VATA_BIN" --device=/dev/sda -c < cmds > kill.out 2>&1 &
pid=$!
exec 4> cmds
echo "echo started" >&4
wait_until 60 grep -qs "started" kill.out || echo "vata did not start"
kill -9 $pid
wait $pid 2> /dev/null
exec 4>&-
marker=$(ls "$folder")
echo "marker: ${marker%%-*} $(stat -c %a "$folder")"
echo quit | vata 2> start.err
echo "markers after a normal end: $(ls "$folder" | wc -l)"
printf 'precious\n' > /tmp/victim
chmod 600 /tmp/victim
chmod 777 "$folder"
ln -s /tmp/victim "$folder/$marker"
chown -h 65534 "$folder/$marker"
printf 'vars\nquit\n' | vata > planted.out 2> planted.err
echo "victim: $(cat /tmp/victim)"
sed -n "s|$folder/$marker|MARKER|p" planted.err
echo "the planted link: $(readlink "$folder/$marker")"
# The cases after this one find the folder as a start makes it.
rm -f "$folder/$marker" cmds kill.out
chmod 700 "$folder"
