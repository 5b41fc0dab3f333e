# Addresses the device cannot serve: a cylinder past the end and sector 0 at
# 0/0. QEMU aborts both (ABRT, 04h) where a real drive reports IDNF (10h).
# VERIFY of good sectors succeeds and moves the address on.
vata <<'IN'
id
read 64 0 1 1
echo past-end @ataerror
read 0 0 0 1
echo sector0 @ataerror
verify 1 0 1 4
echo verify @ataerror
vars
quit
IN
