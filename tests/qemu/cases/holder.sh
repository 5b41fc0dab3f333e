# Another program holds /dev/sda open (a plain descriptor, which O_EXCL does
# not keep out): the start is refused, naming it. With --others-may-hold,
# a sector the other program left unwritten in the page cache is what a read
# sees, and a write into the same 4 KiB page survives the page's write-back.
pattern "vata old " 1 > old.bin
pattern "vata other " 1 > other.bin
pattern "vata new " 2 > new.bin
exec 3< /dev/sda
# vata's own runs do not inherit the descriptor (nor the timeout watcher
# that outlives them).
echo quit | vata 3<&-
# vata runs while the other program dirties the page of LBA 0-7 twice.
mkfifo cmds
timeout 60 "$VATA_BIN" --device=/dev/sda --others-may-hold -c 3<&- < cmds > vata.out 2>&1 &
pid=$!
exec 4> cmds
# Each step waits for the line vata echoes after it.
echo "timeout 1000000" >&4
echo "echo step opened" >&4
wait_until 60 grep -qs "step opened" vata.out || echo "vata did not start"
dd if=old.bin of=/dev/sda bs=512 seek=5 conv=notrunc 2> /dev/null
echo "read 0 0 6 1 five.bin" >&4
echo "echo step read" >&4
wait_until 60 grep -qs "step read" vata.out || echo "vata did not read"
dd if=other.bin of=/dev/sda bs=512 seek=6 conv=notrunc 2> /dev/null
echo "write 0 0 3 2 new.bin" >&4
echo "read 0 0 3 2 back.bin" >&4
echo "quit" >&4
exec 4>&-
wait $pid
printf '%s ' "$?" >> "$VATA_RC"
cat vata.out
exec 3<&-
cmp -s old.bin five.bin && echo "read of the held sector: the other program's" || echo "read of the held sector: STALE"
cmp -s new.bin back.bin && echo "read back: same" || echo "read back: DIFFERENT"
dd if=/dev/sda bs=512 skip=2 count=2 2> /dev/null | cmp -s - new.bin && echo "medium: written" || echo "medium: UNDONE"
