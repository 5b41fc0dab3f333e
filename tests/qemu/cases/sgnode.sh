# The SCSI generic node of the disk is taken as its block device.
VATA_DEVICE=/dev/sg0
vata <<'IN'
id
vars
quit
IN
