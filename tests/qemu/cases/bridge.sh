# A SAT bridge: the kernel's SCSI target (pscsi) passes the CompactFlash
# card behind libata through to a disk of a loopback SCSI host, which is no
# libata disk; ATA PASS-THROUGH reaches the card through it. The report
# names the way through a bridge and the bridge as its INQUIRY data does.
bridge_disk() {
  local block
  for block in /sys/block/sd*; do
    case $(readlink -f "$block/device") in */tcm_loop*) echo "/dev/${block##*/}"; return 0 ;; esac
  done
  return 1
}
hctl=$(readlink -f "/sys/block/${CF_DEVICE#/dev/}/device"); hctl=${hctl##*/}
mount -t configfs none /sys/kernel/config
C=/sys/kernel/config/target
mkdir -p $C/core/pscsi_0/cf
echo "$hctl" | awk -F: '{ printf "scsi_host_id=%s,scsi_channel_id=%s,scsi_target_id=%s,scsi_lun_id=%s", $1, $2, $3, $4 }' \
  > $C/core/pscsi_0/cf/control
echo -n "$CF_DEVICE" > $C/core/pscsi_0/cf/udev_path
echo 1 > $C/core/pscsi_0/cf/enable
T=$C/loopback/naa.5001405000000001/tpgt_1
mkdir -p $T/lun/lun_0
echo naa.5001405000000002 > $T/nexus
ln -s $C/core/pscsi_0/cf $T/lun/lun_0/p0
wait_until 20 bridge_disk || echo "no bridge disk appeared"
bridge=$(bridge_disk)
VATA_DEVICE=$bridge vata <<'IN'
id
quit
IN
timeout 120 "$VATA_BIN" --device="$bridge" --surface-test=read -q --report=/tmp/bridge.json
rc=$?; printf '%s ' "$rc" >> "$VATA_RC"
echo "bridge read rc $rc"
grep -o -e '"path": "[^"]*"' -e '"transport": "[^"]*"' -e '"way": "[^"]*"' -e '"reader": [^,]*' /tmp/bridge.json
# A LUN added to the bridge while the program runs: the next command gets a
# UNIT ATTENTION (reported LUNs data changed, 3Fh/0Eh) from the bridge
# itself, which carried nothing out: never a read that moved no data.
mkfifo /tmp/bridge.fifo
timeout 60 "$VATA_BIN" --device="$bridge" -c < /tmp/bridge.fifo > /tmp/bridge-ua.txt 2>&1 &
ua=$!
exec 5> /tmp/bridge.fifo
pattern "vata bridge " 1 > p.bin
printf 'lba 1\nwrite 0 1 /work/p.bin\nread 0 1\necho first @ataerror\n' >&5
wait_until 20 grep -q 'first' /tmp/bridge-ua.txt || echo "the first read did not end"
mkdir -p $C/core/rd_mcp_0/ram
echo rd_pages=32 > $C/core/rd_mcp_0/ram/control
echo 1 > $C/core/rd_mcp_0/ram/enable
mkdir -p $T/lun/lun_1
ln -s $C/core/rd_mcp_0/ram $T/lun/lun_1/r1
printf 'read 0 1 /work/r2.bin\necho second @ataerror\nread 0 1 /work/r3.bin\necho third @ataerror\nquit\n' >&5
exec 5>&-
wait $ua
printf '%s ' "$?" >> "$VATA_RC"
grep -v '^ *$' /tmp/bridge-ua.txt | tail -n 12
[ -f r2.bin ] && cmp -s p.bin r2.bin && echo "second read: same" || echo "second read: DIFFERENT or none"
cmp -s p.bin r3.bin && echo "third read: same" || echo "third read: DIFFERENT"
