# Two --device options: the master (port 1, device 0) is drive 0, the slave
# (device 1) drive 1, each found by its place on the bus; drive 1 writes to
# the slave alone.
VATA_DEVICE=$(disk_at 1 0) || echo "no disk at ata1 device 0: $(ls /sys/block)" >&2
VATA_DEVICE2=$(disk_at 1 1) || echo "no disk at ata1 device 1: $(ls /sys/block)" >&2
pattern "vata drive one " 2 > a.bin
vata <<'IN'
timeout 1000000
drive 1
id
write 1 0 1 2 a.bin
vars
drive 0
vars
quit
IN
