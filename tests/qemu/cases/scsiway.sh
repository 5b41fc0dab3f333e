# The SCSI way beside the pass-through: the two-slot reader that the kernel
# blocks from ATA commands and the UAS reader, each with a failing sector
# under blkdebug (1000 and 3000), and scsi_debug, whose failing sectors
# 1000-1007 come with sense that names LBA 1234h: each read test lists
# exactly the failing sectors. scsi_debug shows 2100 GiB (beyond 2^32
# sectors) over a 16 MiB store that repeats: a write beyond 2^32 sectors
# goes by WRITE (16) with its whole address and reads back where the store
# repeats it, and a read test there by READ (16) (the kernel's SCSI trace
# shows the commands).
sdebug=$(for b in /sys/block/sd*; do grep -q scsi_debug "$b/device/model" && echo "/dev/${b##*/}"; done)
for disk in "$MASTER_DEVICE" "$UAS_DEVICE" "$sdebug"; do
  timeout 120 "$VATA_BIN" --device="$disk" --surface-test=read -q --last-sector=4095 \
    --bad-sectors=/tmp/scsi.txt --report=/tmp/scsi.json
  rc=$?; printf '%s ' "$rc" >> "$VATA_RC"
  echo "read rc $rc: $(tr '\n' ' ' < /tmp/scsi.txt)"
  grep -o -e '"way": "[^"]*"' /tmp/scsi.json
done
mount -t tracefs tracefs /sys/kernel/tracing 2>/dev/null
echo 1 > /sys/kernel/tracing/events/scsi/scsi_dispatch_cmd_start/enable
pattern "vata far A " 2 > a.bin
VATA_DEVICE=$sdebug vata <<'IN'
lba 1
write 4294967306 2 a.bin
read 10 2 ra.bin
quit
IN
timeout 120 "$VATA_BIN" --device="$sdebug" --surface-test=read -q --first-sector=4294967296 \
  --last-sector=4294968319
rc=$?; printf '%s ' "$rc" >> "$VATA_RC"
echo "far read rc $rc"
echo 0 > /sys/kernel/tracing/events/scsi/scsi_dispatch_cmd_start/enable
cmp -s a.bin ra.bin && echo "read back where the store repeats: same" || echo "read back: DIFFERENT"
grep -o 'WRITE_16 lba=4294967306 txlen=2' /sys/kernel/tracing/trace | head -n 1
grep -o 'READ_16 lba=4294967296 txlen=[0-9]*' /sys/kernel/tracing/trace | head -n 1
