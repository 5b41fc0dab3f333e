# The command-line surface test over the pass-through: verify with the
# default batch and one sector a command, read, and read with a repair
# (sectors that no rewrite mends under blkdebug stay on the list).
vata_access 120 "--surface-test -q --bad-sectors=/tmp/verify.txt"
echo "verify rc $rc: $(tr '\n' ' ' < /tmp/verify.txt)"
vata_access 120 "--surface-test=read -q --batch=64 --bad-sectors=/tmp/read.txt"
echo "read rc $rc: $(tr '\n' ' ' < /tmp/read.txt)"
vata_access 120 "--surface-test=verify --batch=1 -q"
echo "one sector a command rc $rc"
vata_access 120 "--surface-test=read --batch=256"
echo "read 256 rc $rc"
# Batches beyond 256: the 48-bit commands where the drive has them, no more
# than the kernel takes in one request, else 256, each with a line.
vata_access 120 "--surface-test=read -q --batch=4096 --bad-sectors=/tmp/wide.txt"
echo "wide read rc $rc: $(tr '\n' ' ' < /tmp/wide.txt)"
vata_access 120 "--surface-test -q --batch=65536"
echo "wide verify rc $rc"
