#!/bin/bash
# A script replaced by another program while it runs: its goto, on whatever
# line it stands, goes into the file as it is now, so a loop that the new
# file ends with quit ends with quit's code.
source "$(dirname "$0")/lib/check.bash" "$@"

# loop.scr never ends as it is; the new file jumps to its own label and quits.
for goto_line in middle last; do
  if [[ $goto_line == middle ]]; then
    printf 'label top\ngoto top\necho never\n' >loop.scr
  else
    printf 'label top\ngoto top\n' >loop.scr
  fi
  "$vata" loop.scr </dev/null >"$goto_line.out" 2>"$goto_line.err" &
  pid=$!
  sleep 0.3
  printf 'echo skipped\nlabel top\necho new\nquit 6\n' >new.scr
  mv new.scr loop.scr
  count=$((count + 1))
  if wait_for "! kill -0 $pid 2>/dev/null"; then
    wait "$pid"
    check_equal "goto on the $goto_line line: exit code" 6 "$?"
    count=$((count + 1))
    grep -qx "new  " "$goto_line.out" || fail "goto on the $goto_line line: the new file did not run"
  else
    kill "$pid"
    wait "$pid" 2>/dev/null
    fail "goto on the $goto_line line: the script still loops in the old file"
  fi
done

finish
