#!/bin/bash
# Data files of read, rm and write in a script: files of the right length
# holding the drive's sectors, a full disk, a missing input file, a folder,
# a failed write without a file, and a file that runs out. Nothing is
# reported while the script runs; @ataerror tells the script what happened.
set -u
vata=$(realpath "$1")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export XDG_DATA_HOME=$work
cd "$work" || exit 1

# 256 sectors of known bytes.
head -c 131072 /dev/urandom >d.img
head -c 1024 /dev/urandom >in.bin

cat >t.scr <<'SCRIPT'
loop 3
read 0 0 1 4 out.bin
echo read @ataerror
loop 5
read 0 0 1 4 /dev/full
echo full @ataerror
read 0 0 1 1 .
echo folder @ataerror
write 0 0 1 1 nosuch.bin
echo missing @ataerror
write 9 0 1 1
echo beyond @ataerror
loop 4
write 1 0 1 1 in.bin
echo runout @ataerror @sector
sm 4
read 1 0 1 2 back.bin
rm 1 0 1 2 backrm.bin
echo back @ataerror
q
SCRIPT

out=$("$vata" --access=ports --drive "master=$work/d.img,geometry=4/2/32" t.scr </dev/null | tr -d '\r')
expected=$(printf '%s  \n' 'read 0' 'full 32869' 'folder 5' 'missing 2' 'beyond 16' 'runout 0 3' 'back 0')
got=$(grep -E '^(read|full|folder|missing|beyond|runout|back) ' <<<"$out")
failures=0
if [[ $got != "$expected" ]]; then
  echo "FAIL: results differ"
  diff <(echo "$expected") <(echo "$got")
  failures=1
fi
if grep -qE 'ATA Error|Timeout|Reading' <<<"$out"; then
  echo "FAIL: a report or progress line was printed while the script ran"
  failures=1
fi
if ! cmp -s out.bin <(head -c 6144 d.img); then
  echo "FAIL: out.bin does not hold sectors 1 to 12 ($(stat -c %s out.bin) bytes)"
  failures=1
fi
if ! cmp -s back.bin in.bin || ! cmp -s backrm.bin in.bin; then
  echo "FAIL: the sectors written from in.bin do not read back"
  failures=1
fi
[[ $failures == 0 ]] && echo ok
exit $failures
