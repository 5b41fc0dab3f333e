# The adapter removed through QEMU's monitor (device_del of its AHCI
# controller) while vata works: during a surface test with repair on the
# first disk, during a read loop on the second. Each ends within seconds,
# says so once, lists no sector, and the exit code is not 0.
disk_of() { # SERIAL
  for d in /sys/block/sd*; do
    grep -q "$1" "$d/device/vpd_pg80" 2> /dev/null && { echo "/dev/${d##*/}"; return; }
  done
}
first=$(disk_of VATA-M)
second=$(disk_of VATA-2)
echo "disks: ${first:+first} ${second:+second}"
# waits_for TEXT FILE: up to 60 s.
waits_for() {
  tries=0
  until grep -q "$1" "$2" 2> /dev/null; do
    tries=$((tries + 1))
    [ $tries -lt 300 ] || return 1
    sleep 0.2
  done
}
seconds_since() { echo $(( $(date +%s) - $1 )); }

mkfifo keys
timeout 120 "$VATA_BIN" --device="$first" --report=report.json --bad-sectors=bad.txt < keys > surface.out 2>&1 &
pid=$!
exec 4> keys
printf '3y' >&4
waits_for "Verifying Cylinder 4 " surface.out || echo "the surface test did not start"
echo "@@@monitor device_del ahci" > /dev/ttyS3
start=$(date +%s)
waits_for "The card was removed" surface.out
[ "$(seconds_since $start)" -le 15 ] && echo "surface test ended within seconds"
printf ' \033' >&4
exec 4>&-
wait $pid
printf '%s ' "$?" >> "$VATA_RC"
grep -c "The card was removed: the Surface Test ends" surface.out || tail -n 20 surface.out
grep -c " Fail" surface.out
grep -o '"end": "device removed"' report.json
echo "bad sectors listed: $(wc -l < bad.txt)"

mkfifo cmds
timeout 120 "$VATA_BIN" --device="$second" -c < cmds > loop.out 2>&1 &
pid=$!
exec 5> cmds
printf 'timeout 1000000\nloop 1000000\nread 0 0 1 1\necho after the loop @ataerror\n' >&5
waits_for "Reading" loop.out || echo "the read loop did not start"
echo "@@@monitor device_del ahci2" > /dev/ttyS3
start=$(date +%s)
waits_for "after the loop" loop.out
[ "$(seconds_since $start)" -le 15 ] && echo "read loop ended within seconds"
printf 'read 0 0 1 1\necho next @ataerror\nquit\n' >&5
exec 5>&-
wait $pid
printf '%s ' "$?" >> "$VATA_RC"
grep -o "after the loop [0-9]*" loop.out
grep -o "next [0-9]*" loop.out
grep -c "failed: the device is gone" loop.out
