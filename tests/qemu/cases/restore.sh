# What the program changed on the drive comes back at its end: after sm 4
# and quit, and after sm 4 and SIGTERM, the next program's 16-sector READ
# MULTIPLE and the kernel's own read see the right data. D_SENSE: a run
# ended by kill -9 leaves it on, and the next start says so and turns it off.
pattern "vata restore " 16 > m.bin
vata << 'IN'
timeout 1000000
write 1 0 1 16 m.bin
sm 4
quit
IN
vata << 'IN'
timeout 1000000
rm 1 0 1 16 rm.bin
quit
IN
cmp -s m.bin rm.bin && echo "read multiple after quit: same" || echo "read multiple after quit: DIFFERENT"
dd if=/dev/sda bs=512 skip=64 count=16 2> /dev/null | cmp -s - m.bin && echo "kernel read: same" || echo "kernel read: DIFFERENT"
# sm 4, then SIGTERM while the program waits for a line.
mkfifo cmds
timeout 60 "$VATA_BIN" --device=/dev/sda -c < cmds > term.out 2>&1 &
pid=$!
exec 4> cmds
printf 'sm 4\necho sm @ataerror\n' >&4
sleep 3
kill -TERM $pid
wait $pid
printf '%s ' "$?" >> "$VATA_RC"
exec 4>&-
grep -o 'sm 0' term.out
vata << 'IN'
timeout 1000000
rm 1 0 1 16 rt.bin
quit
IN
cmp -s m.bin rt.bin && echo "read multiple after SIGTERM: same" || echo "read multiple after SIGTERM: DIFFERENT"
# kill -9 cannot be caught: D_SENSE stays on, and the next start notices.
rm -f cmds && mkfifo cmds
timeout 60 "$VATA_BIN" --device=/dev/sda -c < cmds > kill.out 2>&1 &
pid=$!
exec 4> cmds
sleep 3
kill -9 $pid
wait $pid
exec 4>&-
echo quit | vata
echo quit | vata
