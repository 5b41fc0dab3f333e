#!/bin/bash
# A long card in pieces: the surface test over a range of sectors
# (--first-sector, --last-sector), and a test stopped by SIGINT resumed
# from its report (--resume) on the same card, with one report at the end
# over the whole test; the refusals of a report of another card or test.
# Progress lines come on standard error when it is a file, and failing
# sectors' lines on standard output when they are found.
# Usage: surface_pieces.sh VATA SOURCE_DIR
source "$(dirname "$0")/lib/check.bash" "$@"

py=/usr/bin/python3
[ -x "$py" ] || py=python3
"$py" -c 'import jsonschema' ||
  { echo "FAIL python3-jsonschema is needed (scripts/debian-packages)"; exit 1; }
export PYTHONPATH="$source_dir/tests/cli/lib"
export SCHEMA="$source_dir/docs/surface-report.schema.json"

# field REPORT KEY...: the report's value at the keys (lists as words).
field() {
  "$py" - "$@" << 'EOF'
import sys
from surface_report import load_valid
import os
value = load_valid(sys.argv[1], os.environ["SCHEMA"])
for key in sys.argv[2:]:
    value = [item[key] for item in value] if isinstance(value, list) else value[key]
print(" ".join(map(str, value)) if isinstance(value, list) else value)
EOF
}
failing() { printf '%s' "$out" | grep '^LBA ' || true; }

printf 'unc 64\namnf 127\nidnf 300\n' > faults.txt
card=socket1=card.img,geometry=40/2/32,faults=faults.txt

# Ranges: the sectors found, the count, the report's sectors.
while IFS='|' read -r what args code lines tested first last; do
  rm -f card.img report.json
  # shellcheck disable=SC2086
  run_vata "" --drive "$card" --surface-test --report=report.json $args
  check_equal "$what: exit code" "$code" "$rc"
  check_equal "$what: failing sectors" "$(printf '%b' "$lines")" "$(failing)"
  check_equal "$what: sectors tested" "Sectors tested: $tested" "$(printf '%s' "$out" | grep '^Sectors tested')"
  check_equal "$what: the report's sectors" "$first $last $((first + tested)) $tested" \
    "$(field report.json first_sector) $(field report.json last_sector) $(field report.json next_sector) $(field report.json sectors_tested)"
done << 'CASES'
whole card||22|LBA 64 (C/H/S 1/0/1): UNC\nLBA 127 (C/H/S 1/1/32): AMNF\nLBA 300 (C/H/S 4/1/13): IDNF|2560|0|2559
from a sector on|--first-sector=100|22|LBA 127 (C/H/S 1/1/32): AMNF\nLBA 300 (C/H/S 4/1/13): IDNF|2460|100|2559
up to a sector|--last-sector=127|22|LBA 64 (C/H/S 1/0/1): UNC\nLBA 127 (C/H/S 1/1/32): AMNF|128|0|127
between two faults|--first-sector=65 --last-sector=126 --batch=16|0||62|65|126
one sector, read|--first-sector=300 --last-sector=300 --surface-test=read|22|LBA 300 (C/H/S 4/1/13): IDNF|1|300|300
the last sector|--first-sector=2559|0||1|2559|2559
CASES

# Ranges refused: exit 2, before or without a walk.
while IFS='|' read -r what args message; do
  rm -f card.img
  # shellcheck disable=SC2086
  run_vata "" --drive "$card" --surface-test $args
  check_equal "$what: exit code" 2 "$rc"
  check_equal "$what: message" "$message" "$(printf '%s' "$err" | head -n 1)"
  check_equal "$what: nothing tested" "" "$(failing)"
done << 'CASES'
past the card's end|--last-sector=2560|vata: surface test not started: the card's sectors are 0 to 2559, not 2560
first after last|--first-sector=10 --last-sector=9|vata: --first-sector=10 comes after --last-sector=9
not a number|--first-sector=1k|vata: --first-sector must be a sector number (LBA) from 0 to 281474976710655, not '1k'
beyond 48 bits|--last-sector=281474976710656|vata: --last-sector must be a sector number (LBA) from 0 to 281474976710655, not '281474976710656'
a range with --resume|--first-sector=1 --resume=r.json|vata: --first-sector cannot be given with --resume: the report holds the sectors
CASES

# A test stopped by SIGINT, resumed: 1280 sectors of 10 ms, stopped after
# its first progress line (about 5 s), then gone on with from its report.
printf 'slow 10 0-1279\nunc 5\nunc 1200\n' > slow.txt
slow=socket1=slow.img,geometry=40/1/32,faults=slow.txt,serial=CARD1
rm -f slow.img first.json whole.json
set -m
"$vata" --drive "$slow" --surface-test --batch=1 --report=first.json > out.txt 2> err.txt &
pid=$!
set +m
count=$((count + 1))
# The failing sector's line is in the file while the test goes on.
wait_for 'grep -q "^LBA 5 " out.txt' && kill -0 "$pid" 2> /dev/null ||
  fail "the failing sector's line did not come while the test ran"
count=$((count + 1))
if wait_for 'grep -q "^progress:" err.txt'; then
  kill -INT "$pid"
else
  fail "no progress line on standard error in 30 s"
  kill -9 "$pid"
fi
wait "$pid"
rc=$?
check_equal "stopped: dies of SIGINT" 130 "$rc"
count=$((count + 1))
grep -Eq '^progress: +[0-9.]+%  [0-9]+ sectors/s  1 defective  [0-9]+:[0-9]{2}:[0-9]{2} left \([0-9]+ of 1280 sectors\)$' err.txt ||
  fail "stopped: the progress line gives the rate and time left: $(cat err.txt)"
check_equal "stopped: the report says where" "interrupted False" "$(field first.json end) $(field first.json complete)"
stopped_at=$(field first.json next_sector)
count=$((count + 1))
[ "$stopped_at" -gt 5 ] && [ "$stopped_at" -lt 1200 ] || fail "stopped: next sector $stopped_at"
cp first.json first-kept.json

# Refused: another card, another mode, not a report, a complete test; the
# report stays as it was.
rm -f other.img
run_vata "" --drive "socket1=other.img,geometry=40/1/32,serial=OTHER" --surface-test --resume=first.json --report=first.json
check_equal "another card: exit code" 2 "$rc"
check_equal "another card: message" "vata: --resume: the report is of the card with serial 'CARD1' and 1280 sectors, this card has serial 'OTHER' and 1280 sectors; nothing was tested" "$(printf '%s' "$err")"
check_equal "another card: the report as it was" "" "$(cmp first.json first-kept.json)"
run_vata "" --drive "$slow" --surface-test=read --resume=first.json
check_equal "another mode: exit code" 2 "$rc"
check_equal "another mode: message" "vata: --resume: the report is of a verify test, not read; nothing was tested" "$(printf '%s' "$err")"
echo '{"format": "something else"}' > other.json
while IFS='|' read -r what file message; do
  run_vata "" --drive "$slow" --surface-test --resume="$file"
  check_equal "$what: exit code" 2 "$rc"
  check_equal "$what: message" "$message" "$(printf '%s' "$err" | head -n 1)"
done << 'CASES'
not a report|other.json|vata: --resume: other.json is not a whole surface test's report
no such file|none.json|vata: --resume: cannot read none.json: No such file or directory
the card's image|slow.img|vata: --resume: slow.img is not a whole surface test's report
CASES

# Resumed: the rest of the sectors, one report over the whole test.
run_vata "" --drive "$slow" --surface-test --batch=1 --resume=first.json --report=whole.json --progress=none
check_equal "resumed: exit code" 22 "$rc"
check_equal "resumed: stderr" "" "$err"
check_equal "resumed: says where it goes on" "Resumed at LBA $stopped_at: $stopped_at sectors from LBA 0 tested before, 1 defective" \
  "$(printf '%s' "$out" | grep '^Resumed')"
check_equal "resumed: the new failing sector" "LBA 1200 (C/H/S 37/0/17): UNC" "$(failing)"
check_equal "resumed: totals" "$(printf 'Sectors tested: 1280\nDefective sectors: 2')" \
  "$(printf '%s' "$out" | grep -E '^(Sectors tested|Defective sectors)')"
check_equal "resumed: the whole test in the report" "finished True 0 1279 1280 1280 2" \
  "$(field whole.json end) $(field whole.json complete) $(field whole.json first_sector) $(field whole.json last_sector) $(field whole.json next_sector) $(field whole.json sectors_tested) $(field whole.json totals defective)"
check_equal "resumed: both failing sectors" "5 1200" "$(field whole.json failing_sectors lba)"
check_equal "resumed: every sector timed" 1280 "$("$py" -c "import json; print(sum(c['sectors'] for c in json.load(open('whole.json'))['histogram']))")"
run_vata "" --drive "$slow" --surface-test --resume=whole.json
check_equal "a complete test: exit code" 2 "$rc"
check_equal "a complete test: message" "vata: --resume: whole.json holds a complete test: sectors 0 to 1279 were all tested" "$(printf '%s' "$err" | head -n 1)"

finish
