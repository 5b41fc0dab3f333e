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
