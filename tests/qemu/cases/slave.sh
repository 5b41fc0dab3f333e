# Master and slave on one channel: drive selection reaches the slave, and
# each device's writes land in its own image.
pattern "vata slave " 2 > s.bin
pattern "vata master " 1 > m.bin
vata <<'IN'
timeout 1000000
drive 1
drive
id
write 0 0 1 2 s.bin
drive 0
id
write 0 0 3 1 m.bin
quit
IN
