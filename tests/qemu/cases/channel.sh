# The secondary channel (170h) has no device at all. QEMU's controller reads
# 00h there; with no busy bit and no data request the tool finds a timeout
# at once. The short timeout bounds the wait also where an empty channel
# reads FFh (busy) instead.
vata <<'IN'
timeout 200
base $170
base
inp 7
id
echo id @ataerror
base $1F0
id
quit
IN
