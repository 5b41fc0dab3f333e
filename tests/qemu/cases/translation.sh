# INITIALIZE DRIVE PARAMETERS to 2 heads and 16 sectors: the device takes the
# new translation for later C/H/S addresses (the host finds 1/1/3 at LBA
# (1 x 2 + 1) x 16 + 2 = 50, not at 82 as with 4 heads), the tool takes the
# new geometry, and QEMU keeps IDENTIFY words 54-58 as they were. The
# device keeps a translation until it is changed again, so the case ends by
# setting the drive's own geometry back for the cases after it.
pattern "vata translation " 1 > t.bin
vata <<'IN'
timeout 1000000
id
init 128 2 16
echo init @ataerror
vars
write 1 1 3 1 t.bin
id
vars
init 64 4 16
quit
IN
