# Two disks that another program holds open (a plain descriptor each),
# tested side by side: without --others-may-hold each card's worker refuses
# its disk; with it the option reaches every worker and both disks are
# tested.
VATA_DEVICE=$(disk_at 1 0) || echo "no disk at ata1 device 0: $(ls /sys/block)" >&2
VATA_DEVICE2=$(disk_at 1 1) || echo "no disk at ata1 device 1: $(ls /sys/block)" >&2
exec 3< "$VATA_DEVICE" 4< "$VATA_DEVICE2"
vata_access 120 "--surface-test -q" 3<&- 4<&-
echo "refused rc $rc"
vata_access 120 "--surface-test -q --others-may-hold" 3<&- 4<&-
echo "held rc $rc"
exec 3<&- 4<&-
