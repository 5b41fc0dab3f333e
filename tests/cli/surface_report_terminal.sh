#!/bin/bash
# A surface test stopped by a key at a terminal (tmux, 80x25) still writes
# its report, marked incomplete, with the sectors the screen counted; the map
# leaves the untested cells white. Once with any key, once with ESC; once
# with Ctrl-C, after which the report says it was interrupted and the
# program dies of SIGINT with the terminal given back.
# Usage: surface_report_terminal.sh VATA SOURCE_DIR
source "$(dirname "$0")/lib/check.bash" "$@"

py=/usr/bin/python3
[ -x "$py" ] || py=python3
source "$cli_lib/tmux.bash"
command -v rsvg-convert > /dev/null || { echo "FAIL rsvg-convert (librsvg2-bin) is not installed"; exit 1; }
export PYTHONPATH="$source_dir/tests/cli/lib"
export SCHEMA="$source_dir/docs/surface-report.schema.json"

start() { vata_in_pane "$@"; }

# 16/2/16, 512 sectors of 5 ms each: about 2.6 s for the whole walk.
echo "slow 5 0-511" > faults.txt
for stopper in x Escape C-c; do
  rm -f report.json map.svg card.img
  start --drive "socket1=card.img,geometry=16/2/16,faults=faults.txt" --report=report.json --map=map.svg
  wait_for 'shows "press ESC to exit"' || fail "$stopper: the menu never showed"
  keys 3
  wait_for 'shows "(y/n)"' || fail "$stopper: no repair question"
  keys n
  wait_for 'shows " Verifying Cylinder "' || { fail "$stopper: the test never started"; screen; }
  sleep 0.5
  keys "$stopper"
  wait_for 'shows " Total Repaired  Sectors"' || fail "$stopper: no totals"
  tested=$(screen | sed -n 's/^ Total Sectors tested    : \([0-9]*\).*/\1/p')
  if [ "$stopper" = C-c ]; then
    wait_for 'shows "[vata exited 130]"' || { fail "C-c: vata did not die of SIGINT"; screen; }
    # The shell's line is at the left edge: the terminal is back in its mode.
    count=$((count + 1))
    screen | grep -q '^\[vata exited 130\]' || fail "C-c: the terminal was not given back"
  fi
  if [ "$stopper" = x ]; then
    wait_for 'shows "press any key to go to main menu"' || fail "x: no pause"
    keys Escape
    wait_for 'shows "press ESC to exit"' || fail "x: no menu after the pause"
    keys Escape
  fi
  [ "$stopper" = C-c ] || wait_for 'shows "[vata exited 0]"' || fail "$stopper: vata did not end with 0"
  count=$((count + 1))
  STOPPER=$stopper TESTED=$tested "$py" - > python.out 2>&1 << 'EOF' || { fail "$stopper: report"; cat python.out; }
import os
from surface_report import *
tested = int(os.environ["TESTED"])
r = load_valid("report.json", os.environ["SCHEMA"])
end = {"Escape": "stopped by ESC", "x": "stopped by a key", "C-c": "interrupted"}[os.environ["STOPPER"]]
assert (r["end"], r["complete"]) == (end, False), (r["end"], r["complete"])
assert r["interrupted_by"] == ("SIGINT" if end == "interrupted" else None), r["interrupted_by"]
assert 0 < tested < 512, tested
assert r["sectors_tested"] == tested and r["totals"]["tested"] == tested, (r["sectors_tested"], tested)
assert sum(h["sectors"] for h in r["histogram"]) == tested, r["histogram"]
# Every sector sleeps 5 ms, and a sleep never ends early.
assert sum(h["sectors"] for h in r["histogram"][3:]) == tested, r["histogram"]
image = render("map.svg")
m = r["map"]
last = m["cells"] - 1
cell = {"x": m["left"] + last % m["columns"] * m["cell_width"],
        "y": m["top"] + last // m["columns"] * m["cell_height"],
        "width": m["cell_width"], "height": m["cell_height"]}
assert pixel_colour(image, cell) == m["untested_colour"], pixel_colour(image, cell)
first = {"x": m["left"], "y": m["top"], "width": m["cell_width"], "height": m["cell_height"]}
assert pixel_colour(image, first) != m["untested_colour"]
EOF
done

finish
