#!/bin/bash
# --backup and --restore on emulated cards: the file compared byte by byte
# with the card's image (unreadable sectors as zeros), the failing sectors
# named as they are found, ranges, the restore's size rule, the file rule
# for the backup's file, exit codes, a copy stopped by SIGINT, and progress
# lines on standard error when it is a file.
# Usage: card_backup_restore.sh VATA SOURCE_DIR
source "$(dirname "$0")/lib/check.bash" "$@"

py=/usr/bin/python3
[ -x "$py" ] || py=python3

# expect_file FILE IMAGE FIRST COUNT ZEROS...: FILE holds sectors FIRST to
# FIRST+COUNT-1 of IMAGE, with the sectors ZEROS (LBAs) as zeros.
expect_file() {
  "$py" - "$@" << 'EOF'
import sys
path, image, first, count, *zeros = sys.argv[1:]
first, count = int(first), int(count)
data = bytearray(open(image, 'rb').read()[first * 512:(first + count) * 512])
for lba in map(int, zeros):
    data[(lba - first) * 512:(lba - first + 1) * 512] = bytes(512)
sys.exit(0 if open(path, 'rb').read() == bytes(data) else 1)
EOF
}
check_file() {
  count=$((count + 1))
  expect_file "${@:2}" || fail "$1"
}
# A card of 40/2/32 = 2560 sectors of random data.
fresh_card() {
  rm -f card.img
  head -c $((2560 * 512)) /dev/urandom > card.img
  cp card.img original.img
}
leftovers() { find . -maxdepth 1 -name '.*.new-*' | wc -l; }

# Backups: what each finds, its exit code and its file.
printf 'unc 100\nunc 300-301\namnf 2000\n' > faults.txt
while IFS='|' read -r what key args code lines first sectors zeros; do
  fresh_card
  rm -f backup.bin
  # shellcheck disable=SC2086
  run_vata "" --drive "socket1=card.img,geometry=40/2/32,faults=faults.txt$key" --backup=backup.bin $args
  check_equal "$what: exit code" "$code" "$rc"
  check_equal "$what: failing sectors" "$(printf '%b' "$lines")" "$(printf '%s' "$out" | grep '^LBA ' || true)"
  check_equal "$what: stderr" "" "$err"
  # shellcheck disable=SC2086
  check_file "$what: the file is the card's sectors" backup.bin original.img "$first" "$sectors" $zeros
  check_equal "$what: no temporary file left" 0 "$(leftovers)"
done << 'CASES'
whole card|||22|LBA 100: UNC, written as zeros\nLBA 300: UNC, written as zeros\nLBA 301: UNC, written as zeros\nLBA 2000: AMNF, written as zeros|0|2560|100 300 301 2000
whole card by 48-bit commands|,lba48=yes||22|LBA 100: UNC, written as zeros\nLBA 300: UNC, written as zeros\nLBA 301: UNC, written as zeros\nLBA 2000: AMNF, written as zeros|0|2560|100 300 301 2000
a range with faults|,lba48=yes|--first-sector=250 --last-sector=1999|22|LBA 300: UNC, written as zeros\nLBA 301: UNC, written as zeros|250|1750|300 301
a clean range|,lba48=no|--first-sector=400 --last-sector=1500 -q|0||400|1101|
from a sector to the end|,lba48=no|--first-sector=2001|0||2001|559|
CASES

# By the task-file ports (the master of an IDE channel): the same file.
fresh_card
rm -f backup.bin
run_vata "" --drive "master=card.img,geometry=40/2/32,faults=faults.txt" --backup=backup.bin -q
check_equal "by the ports: exit code" 22 "$rc"
check_file "by the ports: the file is the card's sectors" backup.bin original.img 0 2560 100 300 301 2000
head -c $((2560 * 512)) /dev/urandom > new.bin
run_vata "" --drive "master=card.img,geometry=40/2/32" --restore=new.bin -q
check_equal "by the ports: restore" 0 "$rc"
check_equal "by the ports: the card holds the file" "" "$(cmp new.bin card.img)"

# The totals and the first line say what was done.
fresh_card
run_vata "" --drive "socket1=card.img,geometry=40/2/32,faults=faults.txt,lba48=yes" --backup=backup.bin
check_equal "totals" "$(printf 'Backup: sectors 0 to 2559 (2560 sectors) into backup.bin, 65536 a command, transfer pio\nSectors read: 2560\nUnreadable sectors: 4 (written as zeros)')" \
  "$(printf '%s' "$out" | grep -v '^LBA ')"

# Restores: the file on the card, compared with the image; a sector that
# cannot be written is named and left.
fresh_card
head -c $((2560 * 512)) /dev/urandom > new.bin
run_vata "" --drive "socket1=card.img,geometry=40/2/32" --restore=new.bin
check_equal "restore: exit code" 0 "$rc"
count=$((count + 1))
cmp -s new.bin card.img || fail "restore: the card holds the file"
head -c $((100 * 512)) /dev/urandom > part.bin
cp card.img before.img
run_vata "" --drive "socket1=card.img,geometry=40/2/32" --restore=part.bin --first-sector=1000
check_equal "restore at a sector: exit code" 0 "$rc"
check_file "restore at a sector: those sectors hold the file" part.bin card.img 1000 100
check_equal "restore at a sector: the sectors before are as they were" "" "$(cmp -n $((1000 * 512)) before.img card.img)"
check_equal "restore at a sector: the sectors after are as they were" "" "$(cmp -i $((1100 * 512)) before.img card.img)"
printf 'writefail 1050\n' > writefail.txt
run_vata "" --drive "socket1=card.img,geometry=40/2/32,faults=writefail.txt" --restore=part.bin --first-sector=1000 --last-sector=1099
check_equal "restore, a sector refused: exit code" 22 "$rc"
check_equal "restore, a sector refused: named" "LBA 1050: ABRT, not written" "$(printf '%s' "$out" | grep '^LBA ')"

# The restore's size rule: a file of another size than the sectors is
# refused (exit 2) and nothing is written, unless --force-size.
cp card.img before.img
head -c 1000 /dev/urandom > odd.bin
while IFS='|' read -r what args code message; do
  cp before.img card.img
  # shellcheck disable=SC2086
  run_vata "" --drive "socket1=card.img,geometry=40/2/32" $args
  check_equal "$what: exit code" "$code" "$rc"
  check_equal "$what: message" "$message" "$(printf '%s' "$err" | head -n 1)"
  if [ "$code" = 2 ]; then
    count=$((count + 1))
    cmp -s before.img card.img || fail "$what: the card was changed"
  fi
done << 'CASES'
part of a card as the whole|--restore=part.bin|2|vata: restore refused: part.bin holds 51200 bytes, but sectors 0 to 2559 take 1310720; give --force-size to write as much of it as fits; nothing was written
a range of another size|--restore=part.bin --first-sector=10 --last-sector=19|2|vata: restore refused: part.bin holds 51200 bytes, but sectors 10 to 19 take 5120; give --force-size to write as much of it as fits; nothing was written
beyond the card's end|--restore=part.bin --first-sector=2500|2|vata: restore refused: part.bin holds 51200 bytes, but sectors 2500 to 2559 take 30720; give --force-size to write as much of it as fits; nothing was written
a part sector|--restore=odd.bin --first-sector=5|2|vata: restore refused: odd.bin holds 1000 bytes, but sectors 5 to 6 take 1024; give --force-size to write as much of it as fits; nothing was written
a part sector, forced|--restore=odd.bin --first-sector=5 --force-size|0|vata: --force-size: odd.bin holds 1000 bytes; sectors 5 to 6 are written, the last one filled up with zeros
beyond the end, forced|--restore=part.bin --first-sector=2500 --force-size|0|vata: --force-size: part.bin holds 51200 bytes; sectors 2500 to 2559 are written, the file's last 20480 bytes are not
a missing file|--restore=missing.bin|2|vata: restore refused: cannot read missing.bin: No such file or directory; nothing was written
the card's own image|--restore=card.img|2|vata: restore refused: card.img is an image this run uses; nothing was written
a range past the card|--restore=part.bin --first-sector=2560 --force-size|2|vata: restore refused: the card's sectors are 0 to 2559, not 2560; nothing was copied
CASES
cp before.img card.img
run_vata "" --drive "socket1=card.img,geometry=40/2/32" --restore=odd.bin --first-sector=5 --force-size
count=$((count + 1))
"$py" -c "import sys; d=open('card.img','rb').read(); sys.exit(0 if d[5*512:6*512+488]==open('odd.bin','rb').read() and d[6*512+488:7*512]==bytes(24) else 1)" ||
  fail "forced part sector: the file, then zeros to the sector's end"

# The backup's file: never an image in use or a planted link, nor a folder
# or one in a folder that does not exist.
mkdir -p sub
ln -sf card.img link.bin
echo old > old.bin
cp card.img before.img
while IFS='|' read -r what file code message; do
  run_vata "" --drive "socket1=card.img,geometry=40/2/32" --backup="$file"
  check_equal "$what: exit code" "$code" "$rc"
  check_equal "$what: message" "$message" "$(printf '%s' "$err")"
done << 'CASES'
the card's image|card.img|2|vata: backup refused: card.img is an image this run uses; nothing was read
a link to the image|link.bin|2|vata: backup refused: link.bin is an image this run uses; nothing was read
a folder|sub|2|vata: backup refused: sub is a folder; nothing was read
a missing folder|none/backup.bin|4|vata: backup refused: cannot write none/backup.bin: folder none: No such file or directory; nothing was read
CASES
check_equal "refusals: the card's image as it was" "" "$(cmp card.img before.img 2>&1)"

# Stopped by SIGINT: no file of that name, no temporary file, and the
# program dies of the signal.
printf 'slow 20 0-2559\nunc 3\n' > slow.txt
set -m
"$vata" --drive "socket1=card.img,geometry=40/2/32,faults=slow.txt" --backup=old.bin > out.txt 2> err.txt &
pid=$!
set +m
count=$((count + 1))
# The failing sector's line is in the file while the backup goes on.
if wait_for 'grep -q "^LBA 3: UNC" out.txt'; then
  kill -0 "$pid" 2> /dev/null || fail "SIGINT: the backup ended before it could be stopped"
  kill -INT "$pid"
else
  fail "SIGINT: the failing sector's line did not come while the backup ran"
  kill -9 "$pid"
fi
wait "$pid"
rc=$?
check_equal "SIGINT: dies of the signal" 130 "$rc"
# An older file of that name goes too: it could be taken for this backup.
check_equal "SIGINT: no file of that name left" "" "$(ls old.bin 2> /dev/null)"
check_equal "SIGINT: no temporary file left" 0 "$(leftovers)"
check_equal "SIGINT: says so" "1" "$(grep -Ec '^vata: backup stopped after [0-9]+ sectors; no backup file was left, the old one was removed$' err.txt)"

# Progress lines every few seconds on standard error when it is a file:
# the sectors done, the rate and the time left.
printf 'slow 10 0-799\n' > slow.txt
fresh_card
run_vata "" --drive "socket1=card.img,geometry=40/2/32,faults=slow.txt" --backup=backup.bin --first-sector=0 --last-sector=799
check_equal "progress lines: exit code" 0 "$rc"
count=$((count + 1))
printf '%s' "$err" | grep -Eq '^progress: +[0-9.]+%  [0-9]+ sectors/s  0 unreadable  [0-9]+:[0-9]{2}:[0-9]{2} left \([0-9]+ of 800 sectors\)$' ||
  fail "progress lines: a line with the rate and the time left: $err"
run_vata "" --drive "socket1=card.img,geometry=40/2/32,faults=slow.txt" --backup=backup.bin --last-sector=799 --progress=none
check_equal "--progress=none: nothing on standard error" "" "$err"

finish
