#!/bin/bash
# The surface test of a whole 16 GiB card (a sparse image without geometry:
# 16383/16/63, the rest by LBA), piped from the menu with its lines to
# /dev/null: every one of its 33,554,432 sectors is tested, and a failing
# sector beyond 8.4 GB and the last one are found and listed; the report
# matches its schema.
# Usage: surface_large_card.sh VATA SOURCE_DIR
source "$(dirname "$0")/lib/check.bash" "$@"

truncate -s 16G card.img
printf 'unc 20000000\nunc 33554431\n' > faults.txt
printf '3nx\033' > keys
"$vata" --access=ports --drive "master=card.img,faults=faults.txt" --report=report.json \
  --bad-sectors=bad.txt < keys > /dev/null 2> stderr
check_equal "16 GiB card: exit code" 0 "$?"
check_equal "16 GiB card: nothing on standard error" "" "$(cat stderr)"
check_equal "16 GiB card: the failing sectors listed" $'20000000\n33554431' "$(cat bad.txt)"
count=$((count + 1))
PYTHONPATH="$source_dir/tests/cli/lib" SCHEMA="$source_dir/docs/surface-report.schema.json" \
  /usr/bin/python3 - << 'PY' || fail "16 GiB card: the report"
import os
from surface_report import load_valid
r = load_valid("report.json", os.environ["SCHEMA"])
assert r["sectors_tested"] == 33554432, r["sectors_tested"]
assert r["totals"]["tested"] == 33554432 and r["totals"]["defective"] == 2, r["totals"]
assert r["tested_geometry"] == {"cylinders": 16383, "heads": 16, "sectors_per_track": 63,
                                "sectors": 33554432}, r["tested_geometry"]
assert [s["lba"] for s in r["failing_sectors"]] == [20000000, 33554431], r["failing_sectors"]
assert r["drive"]["capacity_sectors"] == 33554432, r["drive"]
assert r["drive"]["capacity_bytes"] == 17179869184, r["drive"]
PY
[ "$(du -k card.img | cut -f1)" -lt 1024 ] || fail "16 GiB card: the image is no longer sparse"

finish
