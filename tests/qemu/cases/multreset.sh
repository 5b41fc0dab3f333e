# Multiple mode across a soft reset: a CompactFlash card comes out of reset
# with multiple mode off, so READ MULTIPLE aborts until SET MULTIPLE is given
# again; QEMU's hard disk comes out of it with its largest block (16).
pattern "vata multreset " 4 > p.bin
vata <<'IN'
timeout 1000000
id
write 7 0 1 4 p.bin
sm 4
reset
rm 7 0 1 4 r1.bin
echo after-reset @ataerror
sm 4
rm 7 0 1 4 r2.bin
echo after-sm @ataerror
quit
IN
cmp -s p.bin r2.bin && echo "after sm: same" || echo "after sm: DIFFERENT"
