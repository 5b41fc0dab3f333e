# A USB reader that takes no ATA command, reached by SCSI block commands:
# what vars and the drive information say of it, the interpreter's
# transfers by LBA, and the surface test naming exactly the sectors blkdebug
# fails (the reader fails a whole request for one of them and names none).
pattern "vata reader A " 3 > a.bin
vata <<'IN'
vars
id
lba 1
write 2000 3 a.bin
read 2000 3 ra.bin
wear
diag
quit
IN
cmp -s a.bin ra.bin && echo "read back a: same" || echo "read back a: DIFFERENT"
vata_access 120 "--surface-test -q --bad-sectors=/tmp/verify.txt"
echo "verify rc $rc: $(tr '\n' ' ' < /tmp/verify.txt)"
vata_access 120 "--surface-test=read -q --batch=64 --bad-sectors=/tmp/read.txt"
echo "read rc $rc: $(tr '\n' ' ' < /tmp/read.txt)"
# The repair tries to rewrite the two sectors and nothing around them
# (QEMU reads the 4 KiB block around a write, so the rewrites fail too).
vata_access 120 "--surface-test=read -q --repair --bad-sectors=/tmp/repair.txt"
echo "repair rc $rc: $(tr '\n' ' ' < /tmp/repair.txt)"
