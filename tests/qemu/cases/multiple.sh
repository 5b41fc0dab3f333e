# SET MULTIPLE to 4 sectors, then READ MULTIPLE of two blocks; a count that
# is not a power of two is refused by the device (ABRT), which the tool
# reports as a failed SET MULTIPLE (FFFFh).
pattern "vata multiple " 8 > m.bin
vata <<'IN'
timeout 1000000
id
write 5 0 1 8 m.bin
sm 4
echo sm4 @ataerror
rm 5 0 1 8 rm.bin
vars
sm 3
echo sm3 @ataerror
quit
IN
cmp -s m.bin rm.bin && echo "read multiple: same" || echo "read multiple: DIFFERENT"
