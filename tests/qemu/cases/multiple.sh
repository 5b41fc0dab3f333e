# SET MULTIPLE to 4 sectors, then READ MULTIPLE and WRITE MULTIPLE of two
# blocks each; a count that is not a power of two is refused by the device
# (ABRT), which the tool reports as a failed SET MULTIPLE (FFFFh).
pattern "vata multiple " 8 > m.bin
vata <<'IN'
timeout 1000000
id
write 5 0 1 8 m.bin
sm 4
echo sm4 @ataerror
rm 5 0 1 8 rm.bin
vars
wm 6 0 1 8 m.bin
echo wm4 @ataerror
read 6 0 1 8 wm.bin
sm 3
echo sm3 @ataerror
quit
IN
cmp -s m.bin rm.bin && echo "read multiple: same" || echo "read multiple: DIFFERENT"
cmp -s m.bin wm.bin && echo "write multiple: same" || echo "write multiple: DIFFERENT"
