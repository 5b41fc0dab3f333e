#!/bin/bash
# The surface test from the command line (--surface-test): what each mode
# finds on an emulated card, the exit codes, what is refused, -q, the report,
# the bad-sector list in file-system blocks read by mke2fs, and several cards
# side by side.
# Usage: surface_command_line.sh VATA SOURCE_DIR
source "$(dirname "$0")/lib/check.bash" "$@"

py=/usr/bin/python3
[ -x "$py" ] || py=python3
for tool in mke2fs dumpe2fs; do
  command -v "$tool" > /dev/null || { echo "FAIL $tool is not installed (scripts/debian-packages)"; exit 1; }
done
export PYTHONPATH="$source_dir/tests/cli/lib"
export SCHEMA="$source_dir/docs/surface-report.schema.json"

check_python() {
  count=$((count + 1))
  if ! "$py" - > "$work/python.out" 2>&1; then
    fail "$1"
    tail -5 "$work/python.out"
  fi
}

# The failing-sector lines of the last run.
failing() { printf '%s' "$out" | grep '^LBA ' || true; }

printf 'unc 64\namnf 127\nidnf 300\nwritefail 500\nlostwrite 600\n' > faults.txt
card=socket1=card.img,geometry=40/2/32,faults=faults.txt

# Each mode on a fresh card: what it finds and its exit code.
while IFS='|' read -r what args code lines; do
  rm -f card.img
  # shellcheck disable=SC2086
  run_vata "" --drive "$card" $args
  check_equal "$what: exit code" "$code" "$rc"
  check_equal "$what: stderr" "" "$err"
  check_equal "$what: failing sectors" "$(printf '%b' "$lines")" "$(failing)"
done <<'CASES'
verify|--surface-test|22|LBA 64 (C/H/S 1/0/1): UNC\nLBA 127 (C/H/S 1/1/32): AMNF\nLBA 300 (C/H/S 4/1/13): IDNF
verify, 64 a command|--surface-test --batch=64|22|LBA 64 (C/H/S 1/0/1): UNC\nLBA 127 (C/H/S 1/1/32): AMNF\nLBA 300 (C/H/S 4/1/13): IDNF
verify, one sector a command|--surface-test=verify --batch=1|22|LBA 64 (C/H/S 1/0/1): UNC\nLBA 127 (C/H/S 1/1/32): AMNF\nLBA 300 (C/H/S 4/1/13): IDNF
read|--surface-test=read --batch=256|22|LBA 64 (C/H/S 1/0/1): UNC\nLBA 127 (C/H/S 1/1/32): AMNF\nLBA 300 (C/H/S 4/1/13): IDNF
write|--surface-test=write --destroy-data --batch=7|22|LBA 300 (C/H/S 4/1/13): IDNF\nLBA 500 (C/H/S 7/1/21): ABRT\nLBA 600 (C/H/S 9/0/25): the data read back differ from those written
read, repair|--surface-test=read --repair|22|LBA 64 (C/H/S 1/0/1): UNC, rewrite ok\nLBA 127 (C/H/S 1/1/32): AMNF, rewrite ok\nLBA 300 (C/H/S 4/1/13): IDNF, rewrite failed
CASES

# Batches above 256 sectors: by the 48-bit commands where the card has
# them, the same sectors found; cut to 256 with a line that says so where
# it has not (above 65,536 is refused with the other option errors).
while IFS='|' read -r what lba48 args first errline; do
  rm -f card.img
  # shellcheck disable=SC2086
  run_vata "" --drive "$card$lba48" $args
  check_equal "$what: exit code" 22 "$rc"
  check_equal "$what: stderr" "$errline" "$(printf '%s' "$err")"
  check_equal "$what: first line" "$first" "$(printf '%s' "$out" | head -n 1)"
  check_equal "$what: failing sectors" \
    "$(printf '%b' 'LBA 64 (C/H/S 1/0/1): UNC\nLBA 127 (C/H/S 1/1/32): AMNF\nLBA 300 (C/H/S 4/1/13): IDNF')" \
    "$(failing)"
done <<'CASES'
verify, 48-bit batches|,lba48=yes|--surface-test --batch=1000|Surface test: verify, 1000 sectors a command, transfer none|
read, 48-bit batches|,lba48=yes|--surface-test=read --batch=65536|Surface test: read, 65536 sectors a command, transfer pio|
verify, no 48-bit set|,lba48=no|--surface-test --batch=1000|Surface test: verify, 256 sectors a command, transfer none|vata: --batch=1000 is more than one command of this test takes here (the card has no 48-bit commands): 256 sectors a command
CASES

# The exit codes of a clean card, one whose faults were all repaired, one
# with faults left, and no Socket Services (as in the other modes). (A card that does not
# answer is left to the engine's test: the drive's waits take a minute.)
printf 'unc 10\namnf 11\n' > repairable.txt
printf 'once 10 400\n' > flaky.txt
while IFS='|' read -r what faults args code result; do
  rm -f code.img
  # shellcheck disable=SC2086
  run_vata "" --drive "socket1=code.img,geometry=10/2/32$faults" --surface-test $args
  check_equal "$what: exit code" "$code" "$rc"
  check_equal "$what: result line" "$result" "$(printf '%s' "$out" | grep '^Result' || true)"
done <<'CASES'
clean||--batch=64|0|Result: no defective sector
all repaired|,faults=repairable.txt|--repair|21|Result: defective sectors found, every one repaired
left|,faults=repairable.txt||22|Result: defective sectors left
flaky sectors recovered|,faults=flaky.txt||0|Result: no defective sector
flaky sectors counted|,faults=flaky.txt|--recovered-defective|22|Result: defective sectors left
no Socket Services||--no-socket-services|1|
CASES
check_equal "no Socket Services: says why" "vata: No Socket Services Installed or Invalid Version" \
  "$(printf '%s' "$err" | head -n 1)"
# The recovered sectors: a line each, and the count among the totals.
run_vata "" --drive "socket1=code.img,geometry=10/2/32,faults=flaky.txt" --surface-test
check_equal "flaky sectors: their lines and count" \
  "LBA 10 (C/H/S 0/0/11): UNC, then read: recovered|LBA 400 (C/H/S 6/0/17): UNC, then read: recovered|Recovered sectors: 2 (failed, then read; not counted as defective)" \
  "$(printf '%s' "$out" | grep 'recovered\|Recovered' | paste -sd '|')"

# The write mode leaves zeros, keeps the lost sector's data, and a card is
# only overwritten with --destroy-data.
rm -f card.img
"$py" -c "open('card.img', 'wb').write(b'\x5a' * 40 * 2 * 32 * 512)"
run_vata "" --drive "$card" --surface-test=write
check_equal "write without --destroy-data: exit code" 2 "$rc"
check_equal "write without --destroy-data: the reason" \
  "vata: --surface-test=write writes over every sector of the card, and its data are lost; give --destroy-data as well to go on" \
  "$(printf '%s' "$err" | head -n 1)"
check_python "write without --destroy-data: the card untouched" << 'EOF'
assert open("card.img", "rb").read() == b"\x5a" * 40 * 2 * 32 * 512
EOF
run_vata "" --drive "$card" --surface-test=write --destroy-data -q
check_equal "write: exit code" 22 "$rc"
check_python "write: zeros everywhere but where no write landed" << 'EOF'
data = open("card.img", "rb").read()
kept = {300, 500, 600}  # IDNF, a write fault, a lost write
for lba in range(len(data) // 512):
    sector = data[lba * 512:(lba + 1) * 512]
    expected = b"\x5a" * 512 if lba in kept else bytes(512)
    assert sector == expected, (lba, sector[:4])
EOF

# What is refused before anything is tested.
while IFS='|' read -r what args message; do
  # shellcheck disable=SC2086
  run_vata "" --drive "socket1=refused.img" $args
  check_equal "$what: exit code" 2 "$rc"
  check_equal "$what: message" "$message" "$(printf '%s' "$err" | head -n 1)"
done <<'CASES'
unknown mode|--surface-test=erase|vata: --surface-test takes verify, read, write or nondestructive, not 'erase'
destroy-data without write|--surface-test=read --destroy-data|vata: --destroy-data belongs to --surface-test=write
repair without the test|--repair|vata: --repair belongs to --surface-test
batch without the test|--batch=8|vata: --batch belongs to --surface-test
quiet for the menu|-q|vata: -q leaves out the banner and the progress of -e lines, a script, -c, --identify, --surface-test, --backup and --restore; the menu has no quiet form
report to standard output without the test|-c --report=-|vata: --report=- writes the report to standard output, which only --surface-test leaves free; name a file
the list to standard output|--surface-test --bad-sectors=-|vata: --bad-sectors needs a file name; only --report writes to standard output (-)
report to standard output for two cards|--surface-test --drive socket2=b.img --report=-|vata: --report=- writes one report to standard output; 2 cards are tested, each with its own file: name one with %n for the card's number
batch 0|--surface-test --batch=0|vata: --batch must be a number of sectors from 1 to 65536, not '0'
batch 65537|--surface-test --batch=65537|vata: --batch must be a number of sectors from 1 to 65536, not '65537'
batch not a number|--surface-test --batch=6x|vata: --batch must be a number of sectors from 1 to 65536, not '6x'
block size|--block-size=1000|vata: --block-size must be 512, 1024, 2048 or 4096, not '1000'
with the interpreter|--surface-test -c|vata: --surface-test runs the surface test and ends; it takes no -c, -e lines, script, --identify or --list-devices
access elsewhere|--surface-test --access=ports|vata: --surface-test: the drive at socket1 is reached with --access=socket, not the --access given
CASES
[[ ! -e refused.img ]] || fail "a refused test made its image"
count=$((count + 1))

# A refusal before anything was sent ends alike in every mode: 2 with the
# reason (1 without Socket Services), the surface test's included.
mkdir adir
head -c 1000 /dev/zero > small.img
echo text > plain.txt
while IFS='|' read -r what args code message; do
  for mode in --surface-test "-e quit" --identify; do
    # shellcheck disable=SC2086
    run_vata "" $args $mode
    check_equal "$what, $mode: exit code" "$code" "$rc"
    # The interpreter says it on its console, the other modes on stderr.
    said=$(printf '%s' "$err" | head -n 1)
    [[ $mode != "-e quit" || -n $said ]] ||
      said=vata:\ $(printf '%s' "$out" | grep -xF "${message#vata: }")
    check_equal "$what, $mode: message" "$message" "$said"
  done
done <<'CASES'
no fault file|--drive socket1=f.img,faults=missing.txt|2|vata: fault file missing.txt: cannot open: No such file or directory
image not made|--drive socket1=nodir/f.img|2|vata: image nodir/f.img: cannot create: No such file or directory
image refused|--drive socket1=adir|2|vata: image adir is not a regular file; refused
image of no geometry|--drive socket1=small.img|2|vata: image small.img holds 1000 bytes, which is no whole number of 512-byte sectors and fits no geometry; refused
device not a block device|--device=plain.txt|2|vata: plain.txt is not a block device
no Socket Services|--drive socket1=f.img,geometry=10/2/32 --no-socket-services|1|vata: No Socket Services Installed or Invalid Version
one image twice|--drive socket1=f.img,geometry=10/2/32 --drive socket2=./f.img,geometry=10/2/32|2|vata: --drive socket1=f.img,geometry=10/2/32 and --drive socket2=./f.img,geometry=10/2/32 name the same disk; give each disk once
CASES
[[ ! -e f.img ]] || fail "a refused run made its image"
count=$((count + 1))

# -q keeps the failing sectors only; the report tells the mode, batch and
# transfer and matches the schema.
rm -f card.img
run_vata "" --drive "$card" --surface-test=read --batch=16 -q --report=report.json
check_equal "quiet: exit code" 22 "$rc"
check_equal "quiet: only the failing sectors" "$(failing)" "$(printf '%s' "$out" | sed '/^$/d')"
check_python "the report of a read test" << 'EOF'
import os
from surface_report import *
r = load_valid("report.json", os.environ["SCHEMA"])
assert (r["mode"], r["batch"], r["transfer"]) == ("read", 16, "pio"), r
assert r["end"] == "finished" and r["sectors_tested"] == 2560, r
assert [s["lba"] for s in r["failing_sectors"]] == [64, 127, 300], r["failing_sectors"]
t = r["throughput"]
assert t["sectors_per_second"] == 2560 * 1000000 // t["elapsed_us"], t
assert t["bytes_per_second"] == t["sectors_per_second"] * 512, t
EOF

# SIGTERM during the walk: the report of the sectors tested so far is
# written, then the program ends by the signal (143).
printf 'slow 5 0-639\n' > slow5.txt
rm -f sig.img sig.json
"$vata" --surface-test --drive "socket1=sig.img,geometry=10/2/32,faults=slow5.txt" \
  --report=sig.json > sig1.out 2>&1 &
pid=$!
# The walk starts once the drive line is out.
for _ in $(seq 300); do
  grep -q '^Drive:' sig1.out && break
  sleep 0.1
done
kill -TERM "$pid"
wait "$pid"
check_equal "SIGTERM: exit code" 143 "$?"
check_python "SIGTERM: the report of the sectors tested" << 'EOF'
import os
from surface_report import *
r = load_valid("sig.json", os.environ["SCHEMA"])
assert r["end"] == "interrupted" and r["interrupted_by"] == "SIGTERM", r["end"]
assert 0 < r["sectors_tested"] < 640, r["sectors_tested"]
EOF

# SIGTERM to the program testing two cards: it passes the signal on, each
# card's report of what it tested is written, no worker is left running, and
# the program ends by the signal.
rm -f sig1.img sig2.img sig1.json sig2.json
"$vata" --surface-test --drive "socket1=sig1.img,geometry=10/2/32,faults=slow5.txt" \
  --drive "socket2=sig2.img,geometry=10/2/32,faults=slow5.txt" --report=sig%n.json \
  > sig.out 2>&1 &
pid=$!
# Both cards walk once their drive line is out.
for _ in $(seq 300); do
  [ "$(grep -c '^\[[12]\] Drive:' sig.out)" = 2 ] && break
  sleep 0.1
done
check_equal "two cards, SIGTERM: both cards walk" 2 "$(grep -c '^\[[12]\] Drive:' sig.out)"
kill -TERM "$pid"
wait "$pid"
check_equal "two cards, SIGTERM: exit code" 143 "$?"
check_equal "two cards, SIGTERM: no worker left" "" "$(pgrep -f 'sig[12]\.img' || true)"
check_equal "two cards, SIGTERM: the table says each card was stopped" \
  "stopped by SIGTERM   143|stopped by SIGTERM   143" \
  "$(sed -n '/^CARD/,$p' sig.out | grep -o 'stopped by SIGTERM *[0-9]*' | paste -sd'|')"
check_python "two cards, SIGTERM: each card's report of the sectors tested" << 'EOF2'
import os
from surface_report import *
for card in (1, 2):
    r = load_valid("sig%d.json" % card, os.environ["SCHEMA"])
    assert r["end"] == "interrupted" and r["interrupted_by"] == "SIGTERM", (card, r["end"])
    assert 0 < r["sectors_tested"] < 640, (card, r["sectors_tested"])
EOF2

# One --drive is tested where it sits, also on an IDE channel.
rm -f master.img
run_vata "" --drive "master=master.img,geometry=10/2/32,faults=repairable.txt" --surface-test -q \
  --report=master.json
check_equal "master: exit code" 22 "$rc"
check_python "master: the report names the channel" << 'EOF'
import os
from surface_report import *
r = load_valid("master.json", os.environ["SCHEMA"])
assert r["access"]["path"] == "ports" and r["access"]["location"] == "1F0h master", r["access"]
EOF

# The bad-sector list in 4096-byte blocks: mke2fs marks exactly the blocks
# of the failing sectors. Sectors 800 and 807 share block 100.
printf 'unc 800 807 8000\n' > blocks.txt
rm -f fs.img
run_vata "" --drive "socket1=fs.img,geometry=320/2/32,faults=blocks.txt" --surface-test -q \
  --block-size=4096 --bad-sectors=bad.txt
check_equal "block size: exit code" 22 "$rc"
check_equal "block size: the list" $'100\n1000' "$(cat bad.txt)"
mke2fs -q -F -b 4096 -l bad.txt fs.img > mke2fs.out 2>&1 || { fail "mke2fs -l took the list"; cat mke2fs.out; }
check_equal "block size: dumpe2fs lists the bad blocks" $'100\n1000' "$(dumpe2fs -b fs.img 2>/dev/null)"

# Several cards side by side: each its own report, the summary, the worst
# exit code; the slow card holds up no other. A name without %n is refused.
printf 'slow 3 0-1279\n' > slow.txt
rm -f c1.img c2.img c3.img c4.img
run_vata "" --surface-test=read --drive "socket1=c1.img,geometry=10/2/32" \
  --drive "socket2=c2.img,geometry=10/2/32,faults=repairable.txt" \
  --drive "master=c3.img,geometry=20/2/32,faults=slow.txt" --drive "slave=c4.img,geometry=10/2/32" \
  --report=card%n.json
check_equal "four cards: exit code" 22 "$rc"
check_equal "four cards: the summary" \
  "CARD TESTED     DEFECTIVE  REPAIRED  RESULT               EXIT DRIVE
1    640        0          0         no defective sector  0    socket1=c1.img,geometry=10/2/32
2    640        2          0         defective left       22   socket2=c2.img,geometry=10/2/32,faults=repairable.txt
3    1280       0          0         no defective sector  0    master=c3.img,geometry=20/2/32,faults=slow.txt
4    640        0          0         no defective sector  0    slave=c4.img,geometry=10/2/32" \
  "$(printf '%s' "$out" | sed -n '/^CARD/,$p')"
check_equal "four cards: card 2's lines" $'[2] LBA 10 (C/H/S 0/0/11): UNC\n[2] LBA 11 (C/H/S 0/0/12): AMNF' \
  "$(printf '%s' "$out" | grep '^\[2\] LBA')"
results=$(printf '%s' "$out" | grep -o '^\[[0-9]\] Result' | tr -d '[]' | cut -c1 | tr -d '\n')
check_equal "four cards: the slow card ends last" 3 "${results: -1}"
check_python "four cards: one report each" << 'EOF'
import os
from surface_report import *
for card, tested, failing, location in ((1, 640, [], "adapter 0, socket 1"),
                                        (2, 640, [10, 11], "adapter 0, socket 2"),
                                        (3, 1280, [], "1F0h master"), (4, 640, [], "1F0h slave")):
    r = load_valid("card%d.json" % card, os.environ["SCHEMA"])
    assert r["sectors_tested"] == tested, (card, r["sectors_tested"])
    assert [s["lba"] for s in r["failing_sectors"]] == failing, (card, r["failing_sectors"])
    assert r["access"]["location"] == location, (card, r["access"])
EOF

rm -f c1.img c2.img
run_vata "" --surface-test --drive "socket1=c1.img,geometry=10/2/32" \
  --drive "socket2=c2.img,geometry=10/2/32,faults=repairable.txt" --repair --bad-sectors=bad%n.txt
check_equal "two cards, repair: exit code" 21 "$rc"
check_equal "two cards: the lists" "|" "$(cat bad1.txt)|$(cat bad2.txt)"

# -q reaches every card's worker: their failing sectors and the summary,
# none of their first lines or totals.
run_vata "" --surface-test -q --drive "socket1=c1.img,geometry=10/2/32" \
  --drive "socket2=c2.img,geometry=10/2/32,faults=repairable.txt"
check_equal "two cards, -q: exit code" 22 "$rc"
check_equal "two cards, -q: the workers' lines" \
  $'[2] LBA 10 (C/H/S 0/0/11): UNC\n[2] LBA 11 (C/H/S 0/0/12): AMNF' \
  "$(printf '%s' "$out" | grep '^\[' || true)"
check_equal "two cards, -q: the summary" "CARD 1 2" \
  "$(printf '%s' "$out" | sed -n '/^CARD/,$p' | cut -d' ' -f1 | tr '\n' ' ' | sed 's/ $//')"

run_vata "" --surface-test --drive "socket1=c1.img,geometry=10/2/32" \
  --drive "socket2=c2.img,geometry=10/2/32" --report=one.json
check_equal "two cards, one name: exit code" 2 "$rc"
check_equal "two cards, one name: the reason" \
  "vata: --report=one.json: 2 cards are tested, each with its own file: put %n in the name for the card's number" \
  "$(printf '%s' "$err" | head -n 1)"

finish
