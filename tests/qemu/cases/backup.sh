# --backup and --restore over the pass-through: a range restored from a
# file, the whole disk backed up by the largest commands the kernel takes
# (sectors the host fails named and written as zeros), a range backed up
# and compared with what was restored, a file of the wrong size refused.
pattern "vata backup R " 100 > /tmp/r.bin
head -c 512 /dev/zero > /tmp/zero.bin
vata_access 120 "--restore=/tmp/r.bin --first-sector=3500 -q"
echo "restore rc $rc"
vata_access 300 "--backup=/tmp/whole.bin"
echo "backup rc $rc: $(wc -c < /tmp/whole.bin) bytes"
dd if=/tmp/whole.bin bs=512 skip=3500 count=100 2> /dev/null | cmp -s - /tmp/r.bin &&
  echo "whole: the restored sectors" || echo "whole: DIFFERENT at 3500"
for lba in 1000 3000; do
  dd if=/tmp/whole.bin bs=512 skip="$lba" count=1 2> /dev/null | cmp -s - /tmp/zero.bin &&
    echo "whole: sector $lba zero" || echo "whole: sector $lba NOT zero"
done
vata_access 120 "--backup=/tmp/part.bin --first-sector=3500 --last-sector=3599 -q"
cmp -s /tmp/part.bin /tmp/r.bin && echo "range rc $rc: same" || echo "range rc $rc: DIFFERENT"
vata_access 60 "--restore=/tmp/r.bin -q"
echo "wrong size rc $rc"
