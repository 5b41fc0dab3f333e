# WRITE then READ of several sectors at several C/H/S addresses, one run
# crossing a track and a cylinder, through data files. The host then finds
# the same bytes in the image at LBA (C x 4 + H) x 16 + S - 1.
pattern "vata roundtrip A " 3 > a.bin
pattern "vata roundtrip B " 4 > b.bin
pattern "vata roundtrip C " 1 > c.bin
vata <<'IN'
timeout 1000000
id
write 2 1 5 3 a.bin
write 3 3 15 4 b.bin
write 63 3 16 1 c.bin
read 2 1 5 3 ra.bin
vars
read 3 3 15 4 rb.bin
read 63 3 16 1 rc.bin
quit
IN
for f in a b c; do cmp -s $f.bin r$f.bin && echo "read back $f: same" || echo "read back $f: DIFFERENT"; done
