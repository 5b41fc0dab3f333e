# The block way: the device-mapper node (no SCSI device behind it) whose
# sectors 8192-8199 fail every read and write. The read test and verify (a
# read with the data dropped) list exactly those sectors; the interpreter's
# write by LBA beside the zone lands at its offset in the loop device's
# file, and a read into the zone fails. The report names the way.
dm_card
timeout 120 "$VATA_BIN" --device=/dev/dm-0 --surface-test=read -q --bad-sectors=/tmp/dmread.txt \
  --report=/tmp/dmread.json
rc=$?; printf '%s ' "$rc" >> "$VATA_RC"
echo "read rc $rc: $(tr '\n' ' ' < /tmp/dmread.txt)"
grep -o -e '"path": "[^"]*"' -e '"way": "[^"]*"' -e '"logical_block_bytes": [0-9]*' /tmp/dmread.json
timeout 120 "$VATA_BIN" --device=/dev/dm-0 --surface-test=verify --bad-sectors=/tmp/dmverify.txt
rc=$?; printf '%s ' "$rc" >> "$VATA_RC"
echo "verify rc $rc: $(tr '\n' ' ' < /tmp/dmverify.txt)"
pattern "vata block A " 2 > a.bin
VATA_DEVICE=/dev/dm-0 vata <<'IN'
timeout 1000000
lba 1
write 8190 2 a.bin
read 8190 2 ra.bin
read 8191 2
echo zone @ataerror
quit
IN
cmp -s a.bin ra.bin && echo "read back: same" || echo "read back: DIFFERENT"
dd if=/tmp/dmcard.img bs=512 skip=8190 count=2 2>/dev/null | cmp -s - a.bin &&
  echo "in the file at 8190: same" || echo "in the file at 8190: DIFFERENT"
