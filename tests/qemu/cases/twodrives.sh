# Two --device options: the master's /dev/sda is drive 0, the slave's
# /dev/sdb drive 1; drive 1 writes to the slave alone.
pattern "vata drive one " 2 > a.bin
VATA_DEVICE2=/dev/sdb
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
