#!/bin/bash
# Whole menu sessions with keys piped in and output to a file: every sector's
# line is written when the output is not a terminal, bad sectors are listed
# and repaired, the menue command leaves no repeat count behind, and sfdisk
# reads the partition that initialization wrote.
# Usage: menu_piped_session.sh VATA SOURCE_DIR
set -euo pipefail
vata=$1

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export XDG_DATA_HOME=$work/data
mkdir -p "$XDG_DATA_HOME"
failures=0

fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

# Runs vata with the keys (printf escapes) and further arguments; the output
# goes to $work/out with carriage returns turned into line ends.
session() {
  local keys=$1
  shift
  local code=0
  printf "$keys" | "$vata" "$@" > "$work/raw" 2>&1 || code=$?
  tr '\r' '\n' < "$work/raw" > "$work/out"
  [ "$code" -eq 0 ] || fail "vata $* ended with code $code: $(tail -3 "$work/out")"
}

expect_line() {
  grep -qxF -- "$1" "$work/out" || fail "no line \"$1\" in the output of: $2"
}

expect_count() {
  local count
  count=$(grep -cF -- "$1" "$work/out" || true)
  [ "$count" -eq "$2" ] || fail "\"$1\" written $count times, not $2, in: $3"
}

# The default card: 320/2/32, every one of its 20,480 sectors listed.
session '3nx\033'
expect_count " Verifying Cylinder " 20480 "surface test of the default card"
expect_line " Verifying Cylinder 319 Head 1 Sector 32" "surface test of the default card"
expect_line " Capacity    : 10.0 MB " "surface test of the default card"
expect_line " Total Sectors tested    : 20480" "surface test of the default card"
expect_line " Total Defective Sectors : 0" "surface test of the default card"
[ -f "$XDG_DATA_HOME/vata/default.img" ] || fail "the default card's image is not in XDG_DATA_HOME"

# Bad sectors: LBA 100 is 1/1/5, 5000 is 78/0/9, 5001 is 78/0/10 and cannot
# be written.
printf 'unc 100 5000-5001\nwritefail 5001\n' > "$work/faults"
card="socket1=$work/faulty.img,geometry=320/2/32,faults=$work/faults"
session '3nx\033' --drive "$card"
expect_line " Verifying Cylinder 1 Head 1 Sector 5 Fail" "test without repair"
expect_line " Verifying Cylinder 78 Head 0 Sector 9 Fail" "test without repair"
expect_line " Verifying Cylinder 78 Head 0 Sector 10 Fail" "test without repair"
expect_line " Total Defective Sectors : 3" "test without repair"
expect_line " Total Repaired  Sectors : 0" "test without repair"
expect_count " Verifying Cylinder " 20480 "test without repair"

session '3yx\033' --drive "$card"
expect_line " Verifying Cylinder 1 Head 1 Sector 5 Fail Rewrite OK" "test with repair"
expect_line " Verifying Cylinder 78 Head 0 Sector 9 Fail Rewrite OK" "test with repair"
expect_line " Verifying Cylinder 78 Head 0 Sector 10 Fail Rewrite Failed " "test with repair"
expect_line " Total Sectors tested    : 20480" "test with repair"
expect_line " Total Defective Sectors : 3" "test with repair"
expect_line " Total Repaired  Sectors : 2" "test with repair"

# The menue command from the interpreter: the test counted LoopCount down to
# 0; back at the prompt it is 1 again.
session 'menue\n3nx\033echo @loops\nquit\n' -c --drive "socket1=$work/small.img,geometry=4/2/8"
expect_line " Total Sectors tested    : 64" "menue from the interpreter"
grep -qx ">>1 *" "$work/out" ||
  fail "echo @loops after menue did not show 1: $(tail -4 "$work/out")"

# A menu left without a surface test keeps the loop count: loop 5, menue,
# ESC, then read appends five blocks to its data file. So does a surface test
# that could not identify the drive (the card in socket 2 aborts IDENTIFY)
# and so never counted. An empty socket would fail the same way, after the
# reset's and IDENTIFY's full waits (about a minute).
echo 'abort ec' > "$work/refusing.faults"
for lines in 'socket 1\nloop 5\nmenue\n\033' 'socket 2\nloop 5\nmenue\n3x\033socket 1\n'; do
  rm -f "$work/five.bin"
  session "$lines""read 0 0 1 1 $work/five.bin\nquit\n" -c --drive "socket1=$work/small.img,geometry=4/2/8" \
    --drive "socket2=$work/refusing.img,geometry=4/2/8,faults=$work/refusing.faults"
  [ "$(stat -c %s "$work/five.bin")" -eq 2560 ] ||
    fail "read after '$lines' wrote $(stat -c %s "$work/five.bin") bytes, not 2560"
done
grep -qx " Error reading ID Data " "$work/out" || fail "the surface test in socket 2 identified its card"

# Initialization read back by sfdisk.
check_sfdisk() {
  local image=$1 start=$2 size=$3 type=$4 dump
  dump=$(sfdisk --dump "$image" 2>&1) || fail "sfdisk --dump $image failed: $dump"
  grep -qE "^$image""1 : start= *$start, size= *$size, type=$type, bootable$" <<< "$dump" ||
    fail "sfdisk sees $image as: $dump"
  [ "$(grep -c " : start=" <<< "$dump")" -eq 1 ] || fail "sfdisk lists more than one partition: $dump"
  grep -q "^label: dos$" <<< "$dump" || fail "sfdisk does not see a DOS label: $dump"
}
command -v sfdisk > /dev/null || { echo "FAIL: sfdisk (package fdisk) is not installed"; exit 1; }

session '4yx\033'
expect_line "     Wipe out DOS Area " "initialization of the default card"
check_sfdisk "$XDG_DATA_HOME/vata/default.img" 32 20384 4

session '4yx\033' --drive "socket1=$work/big.img,geometry=980/8/32"
check_sfdisk "$work/big.img" 32 250592 6
# Its partition as the menu shows it.
session '2x\033' --drive "socket1=$work/big.img,geometry=980/8/32"
expect_line "  0   YES   BIGDOS        0  1   1     978  7  32    250592      32" "partitions of 980/8/32"

# A 16 GiB card (sparse): one partition by LBA from the second track to the
# card's last sector, type 0Ch.
truncate -s 16G "$work/16g.img"
session '4yx\033' --drive "socket1=$work/16g.img"
expect_line "     Wipe out DOS Area " "initialization of a 16 GiB card"
check_sfdisk "$work/16g.img" 63 33554369 c
[ "$(du -k "$work/16g.img" | cut -f1)" -lt 1024 ] || fail "the 16 GiB image is no longer sparse"

if [ "$failures" -ne 0 ]; then
  echo "$failures check(s) failed"
  exit 1
fi
echo "all piped session checks passed"
