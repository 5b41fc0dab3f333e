# What the program changed on the drive comes back at its end: after sm 4
# and quit, and after sm 4 and SIGTERM, the kernel's own READ MULTIPLE
# (libata without DMA, in blocks of the count it took from IDENTIFY) reads
# the right data. D_SENSE: a start finds it on only after a run ended by
# kill -9, says so and turns it off.
pattern "vata restore " 16 > m.bin
# The data, and whether libata had to recover from an error (a reset after
# a failed command retries it, so the data alone may look right).
kernel_read() { # WHEN
  blockdev --flushbufs /dev/sda
  seen=$(dmesg | wc -l)
  dd if=/dev/sda bs=512 skip=64 count=16 2> /dev/null | cmp -s - m.bin &&
    echo "kernel read $1: same" || echo "kernel read $1: DIFFERENT"
  echo "kernel errors $1: $(dmesg | tail -n +$((seen + 1)) | grep -ciE 'exception|reset|failed|error')"
}
vata << 'IN'
timeout 1000000
write 1 0 1 16 m.bin
sm 4
echo sm @ataerror
quit
IN
kernel_read "after quit"
# sm 4, then SIGTERM while the program waits for a line.
mkfifo cmds
timeout 60 "$VATA_BIN" --device=/dev/sda -c < cmds > term.out 2>&1 &
pid=$!
exec 4> cmds
printf 'timeout 1000000\nsm 4\necho sm @ataerror\n' >&4
wait_until 60 grep -qs "sm [0-9]" term.out || echo "sm 4 did not run"
kill -TERM $pid
# The shell's own "Terminated" for the job is not the program's.
wait $pid 2> /dev/null
printf '%s ' "$?" >> "$VATA_RC"
exec 4>&-
grep -o 'sm 0' term.out
echo "left on after quit: $(grep -c 'was left on' term.out)"
kernel_read "after SIGTERM"
echo quit | vata 2> start.err
echo "left on after SIGTERM: $(grep -c 'was left on' start.err)"
# kill -9 cannot be caught: D_SENSE stays on, and the next start notices.
rm -f cmds && mkfifo cmds
timeout 60 "$VATA_BIN" --device=/dev/sda -c < cmds > kill.out 2>&1 &
pid=$!
exec 4> cmds
echo "echo started" >&4
wait_until 60 grep -qs "started" kill.out || echo "vata did not start"
kill -9 $pid
wait $pid 2> /dev/null
exec 4>&-
echo quit | vata 2> start.err
echo "left on after kill -9: $(grep -c 'was left on' start.err)"
grep 'was left on' start.err
echo quit | vata 2> start.err
echo "left on after that: $(grep -c 'was left on' start.err)"
