# A card beyond 16383/16/63 (a sparse image): its IDENTIFY capacities, and
# under lba 1 writes and reads beyond 8.4 GB and, where the card is that
# large, beyond 128 GiB (the 48-bit commands), which the host then finds at
# their offsets in the image; the sector after the last cannot be read
# (QEMU's READ VERIFY checks no range, so reads show the end).
pattern "vata large A " 2 > a.bin
pattern "vata large B " 3 > b.bin
vata <<'IN'
timeout 1000000
id
lba 1
write 20000000 2 a.bin
read 20000000 2 ra.bin
echo @lba
write 300000000 3 b.bin
read 300000000 3 rb.bin
read 33554431 2
echo 16g-end @ataerror
read 419430399 2
echo 200g-end @ataerror
quit
IN
for f in a b; do cmp -s $f.bin r$f.bin && echo "read back $f: same" || echo "read back $f: DIFFERENT"; done
