# What the pass-through cannot carry as a drive would is said on a line and
# changes nothing: EXECUTE DEVICE DIAGNOSTIC goes as a non-data command, READ
# MULTIPLE only with the kernel's block size, SRST as the kernel's reset.
# dtf shows the registers the drive returned for an abort.
pattern "vata limits " 8 > m.bin
vata <<'IN'
timeout 1000000
id
write 5 0 1 8 m.bin
diag
sm 4
echo sm4 @ataerror
rm 5 0 1 8 rm.bin
echo rm @ataerror
read 64 0 1 1
dtf
reset
read 5 0 1 8 r.bin
quit
IN
cmp -s m.bin r.bin && echo "read after reset: same" || echo "read after reset: DIFFERENT"
