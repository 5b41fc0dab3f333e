# Addresses the device cannot serve: a cylinder past the end and sector 0 at
# 0/0. QEMU aborts both (ABRT, 04h) where a real drive reports IDNF (10h).
# Sector 0 elsewhere is no error to QEMU: it reads the sector before, here
# 0/3/16 for 1/0/0. VERIFY of good sectors succeeds and moves the address on.
pattern "vata before 1/0/1 " 1 > s63.bin
vata <<'IN'
timeout 1000000
id
read 64 0 1 1
echo past-end @ataerror
read 0 0 0 1
echo sector0 @ataerror
write 0 3 16 1 s63.bin
read 1 0 0 1 r0.bin
echo sector0-cyl1 @ataerror
verify 1 0 1 4
echo verify @ataerror
vars
quit
IN
cmp -s s63.bin r0.bin && echo "1/0/0 reads 0/3/16" || echo "1/0/0 does not read 0/3/16"
