#!/bin/bash
# Dead cards: a card on which every sector fails keeps the test's memory
# small and still gets its report, list and map, each holding every failing
# sector in address order. The sectors fail fast: writes the card answers as
# done but never stores (lostwrite) fail the write test's compare at once.
# - an 8 MiB card, more failing sectors than the record holds in memory, so
#   the report (checked against its schema) and the list are read back from
#   what was put aside;
# - repairs across that point: only the sectors whose rewrite failed are
#   listed, and the report gives each sector its own outcome;
# - a dead 4 GiB card under an address-space limit: its report (3 GB of
#   JSON, read from a FIFO as it is written), list and map, and the peak
#   resident memory, printed and held to 32 MiB.
# Usage: surface_dead_card.sh VATA SOURCE_DIR
source "$(dirname "$0")/lib/check.bash" "$@"

schema=$source_dir/docs/surface-report.schema.json
# The sanitizers reserve terabytes of address space: no limit then.
sanitized=0
nm -D "$vata" 2>/dev/null | grep -q ' __asan_init' && sanitized=1
limit() {
  if [[ $sanitized == 1 ]]; then "$@"; else prlimit --as=$((64 << 20)) "$@"; fi
}

# The 8 MiB dead card.
truncate -s 8M small.img
echo 'lostwrite 0-16383' >small-faults.txt
limit "$vata" --access=ports --drive "master=small.img,geometry=256/4/16,faults=small-faults.txt" \
  --surface-test=write --destroy-data --report=small.json --bad-sectors=small.txt \
  --map=small.svg >small.out 2>small.err
check_equal "8 MiB dead card: exit code" 22 "$?"
check_equal "8 MiB dead card: nothing on standard error" "" "$(cat small.err)"
check_equal "8 MiB dead card: the list holds every sector" "$(seq 0 16383)" "$(cat small.txt)"
count=$((count + 1))
PYTHONPATH="$cli_lib" SCHEMA="$schema" /usr/bin/python3 - <<'PY' || fail "8 MiB dead card: the report"
import os
from surface_report import load_valid
r = load_valid("small.json", os.environ["SCHEMA"])
failing = r["failing_sectors"]
assert [s["lba"] for s in failing] == list(range(16384)), [s["lba"] for s in failing][:10]
assert all(s["kind"] == "other" and s["result"] == 1024 and s["repair"] == "not wanted"
           for s in failing), failing[0]
assert failing[4096]["cylinder"] == 64 and failing[4096]["head"] == 0, failing[4096]
assert failing[4096]["sector"] == 1, failing[4096]
assert r["totals"] == {"tested": 16384, "defective": 16384, "repaired": 0,
                       "not_repaired": 16384, "recovered": 0,
                       "recovered_counts_defective": False}, r["totals"]
PY
expect_legend() {
  count=$((count + 1))
  grep -qF ">$2</text>" "$1" || fail "$1: the legend has no '$2'"
}
expect_legend small.svg "failed: other (16384)"

# Repairs on either side of the sectors first put aside: 8192 sectors fail
# their verify, their rewrite clears them but for 4000-4200.
printf 'unc 0-8191\nwritefail 4000-4200\n' >repair-faults.txt
"$vata" --access=ports --drive "master=small.img,geometry=256/4/16,faults=repair-faults.txt" \
  --surface-test --repair --report=repair.json --bad-sectors=repair.txt --map=repair.svg \
  >repair.out 2>repair.err
check_equal "repairs: exit code" 22 "$?"
check_equal "repairs: the list holds the sectors whose rewrite failed" "$(seq 4000 4200)" \
  "$(cat repair.txt)"
count=$((count + 1))
/usr/bin/python3 - <<'PY' || fail "repairs: the report"
import json
r = json.load(open("repair.json"))
failing = r["failing_sectors"]
assert [s["lba"] for s in failing] == list(range(8192)), len(failing)
wrong = [s["lba"] for s in failing
         if s["repair"] != ("rewrite failed" if 4000 <= s["lba"] <= 4200 else "rewrite ok")]
assert not wrong, wrong[:10]
assert r["totals"]["not_repaired"] == 201 and r["totals"]["repaired"] == 7991, r["totals"]
PY
expect_legend repair.svg "failed, repaired (7991)"
expect_legend repair.svg "failed: UNC (201)"

# The dead 4 GiB card. The report goes into a FIFO whose reader counts its
# failing sectors and keeps its end.
truncate -s 4G big.img
echo 'lostwrite 0-8388607' >big-faults.txt
mkfifo big.json
(grep -c '"repair": "not wanted"' <big.json >big.count) &
reader=$!
limit /usr/bin/time -v -o big.time "$vata" --access=ports \
  --drive "master=big.img,geometry=16384/16/32,faults=big-faults.txt" --surface-test=write \
  --destroy-data --report=big.json --bad-sectors=big.txt --map=big.svg >/dev/null 2>big.err
check_equal "4 GiB dead card: exit code" 22 "$?"
# A run that never opened the FIFO leaves its reader waiting: an open of
# both ends and a close end it.
exec 3<>big.json
exec 3>&-
wait "$reader"
# Standard error is a file: the progress lines of a test this long, and
# nothing else.
check_equal "4 GiB dead card: nothing on standard error but progress" "" "$(grep -v '^progress: ' big.err)"
check_equal "4 GiB dead card: the report holds every sector" 8388608 "$(cat big.count)"
check_equal "4 GiB dead card: the list's length" 8388608 "$(wc -l <big.txt)"
check_equal "4 GiB dead card: the list's ends" $'0\n8388607' "$(sed -n '1p;$p' big.txt)"
expect_legend big.svg "failed: other (8388608)"
peak=$(sed -n 's/^\s*Maximum resident set size (kbytes): //p' big.time)
echo "4 GiB dead card: peak resident memory ${peak} KiB (limit of address space:" \
  "$([[ $sanitized == 1 ]] && echo none, sanitizers || echo 64 MiB))"
if [[ $sanitized == 0 ]]; then
  count=$((count + 1))
  [[ -n $peak && $peak -le 32768 ]] || fail "4 GiB dead card: peak resident memory ${peak} KiB"
fi
[ "$(du -k big.img | cut -f1)" -lt 1024 ] || fail "4 GiB dead card: the image is no longer sparse"

finish
