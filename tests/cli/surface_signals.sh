#!/bin/bash
# SIGINT, SIGTERM and SIGHUP during a surface test on the emulated card: the
# walk stops, the report, the bad-sector list and the map of the sectors
# tested so far are written and marked as interrupted, and the program dies
# of the signal (exit status 128 + its number). Waiting at the menu or the
# prompt, the signal ends the program at once with the same status.
# Usage: surface_signals.sh VATA SOURCE_DIR
source "$(dirname "$0")/lib/check.bash" "$@"

py=/usr/bin/python3
[ -x "$py" ] || py=python3
"$py" -c 'import jsonschema' ||
  { echo "FAIL python3-jsonschema is needed (scripts/debian-packages)"; exit 1; }
export PYTHONPATH="$source_dir/tests/cli/lib"
export SCHEMA="$source_dir/docs/surface-report.schema.json"

# 10/2/16 = 320 sectors of 20 ms each: about 6 s, long enough to be
# interrupted in the middle; sector 5 fails.
cat > faults.txt << 'EOF'
slow 20 0-319
unc 5
EOF
card="socket1=card.img,geometry=10/2/16,faults=faults.txt"

# start_vata KEYS ARGS...: the program in the background, its input a pipe
# that stays open after KEYS (piped input holds no key presses, so nothing
# but the signal stops the walk).
start_vata() {
  local keys=$1
  shift
  rm -f in.fifo && mkfifo in.fifo
  # With job control on, a background job does not ignore SIGINT.
  set -m
  "$vata" "$@" < in.fifo > out.txt 2> err.txt &
  pid=$!
  set +m
  exec 3> in.fifo
  printf '%s' "$keys" >&3
}
stop_input() { exec 3>&-; }
# end_vata SIGNAL: sends it and waits; rc is the exit status. A program that
# does not end of the signal is ended after 30 s.
end_vata() {
  kill -s "$1" "$pid"
  (for ((i = 0; i < 300; i++)); do kill -0 "$pid" 2> /dev/null || exit 0; sleep 0.1; done
   kill -9 "$pid") &
  wait "$pid"
  rc=$?
  wait
}

for signal in INT TERM HUP; do
  number=$(kill -l "$signal")
  rm -f report.json bad.txt map.svg
  start_vata 3n --drive "$card" --report=report.json --bad-sectors=bad.txt --map=map.svg
  count=$((count + 1))
  if ! wait_for 'grep -q "Verifying Cylinder 1 " out.txt'; then
    fail "SIG$signal: the surface test did not start"
    kill -9 "$pid"
    stop_input
    wait "$pid"
    continue
  fi
  end_vata "$signal"
  stop_input
  check_equal "SIG$signal: dies of the signal" $((128 + number)) "$rc"
  check_equal "SIG$signal: nothing on standard error" "" "$(cat err.txt)"
  count=$((count + 1))
  grep -q "^ Surface Test interrupted by SIG$signal\$" out.txt || fail "SIG$signal: the screen says it was interrupted"
  check_equal "SIG$signal: the failing sector listed" "5" "$(cat bad.txt 2>/dev/null)"
  count=$((count + 1))
  grep -q "interrupted, incomplete" map.svg 2>/dev/null || fail "SIG$signal: the map says it is incomplete"
  count=$((count + 1))
  if ! SIGNAL=SIG$signal "$py" - > python.out 2>&1 << 'EOF'; then
import os
from surface_report import load_valid
r = load_valid("report.json", os.environ["SCHEMA"])
assert r["end"] == "interrupted", r["end"]
assert r["interrupted_by"] == os.environ["SIGNAL"], r["interrupted_by"]
assert r["complete"] is False
assert 16 < r["sectors_tested"] < 320, r["sectors_tested"]
assert [s["lba"] for s in r["failing_sectors"]] == [5], r["failing_sectors"]
assert r["totals"]["tested"] == r["sectors_tested"]
EOF
    fail "SIG$signal: the report"
    tail -5 python.out
  fi
done

# Waiting for a key at the menu, or for a line at the prompt.
for where in menu prompt; do
  args=(--drive "$card")
  [ "$where" = prompt ] && args+=(-c)
  start_vata "" "${args[@]}"
  wait_for '[ -s out.txt ]' || true
  sleep 0.3
  end_vata TERM
  stop_input
  check_equal "SIGTERM at the $where: dies of the signal" 143 "$rc"
done

finish
