# The CompactFlash commands ERASE SECTORS (C0h) and TRANSLATE SECTOR (87h).
pattern "vata flash " 1 > f.bin
vata <<'IN'
timeout 1000000
id
write 2 1 5 1 f.bin
erase 2 1 5
echo erase @ataerror
read 2 1 5 1 rf.bin
translate 2 1 5
quit
IN
cmp -s f.bin rf.bin && echo "after erase: unchanged" || echo "after erase: changed"
