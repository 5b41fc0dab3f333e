#!/bin/bash
# Runs every script fixture tests/scripts/NAME.scr that has an expected output
# NAME.out through the built program and compares exactly: standard output
# after the banner, shown with cat -v (so a carriage return reads ^M), the
# exit code (NAME.rc, 0 when absent) and standard error (NAME.err, empty when
# absent). NAME.in, when present, is what is typed at the console after the
# script. The fixtures run in a scratch copy of the folder, so scripts name
# their data files relative to it.
set -u
vata=$(realpath "$1")
source_dir=$(realpath "$2")
fixtures=$source_dir/tests/scripts

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export XDG_DATA_HOME=$work/data
mkdir -p "$XDG_DATA_HOME"
cp "$fixtures"/*.scr "$work"/

# Data files of the buffer fixtures.
head -c 1000 /dev/zero | tr '\0' 'K' >"$work/data1000.bin"
for ((i = 0; i < 64; i++)); do printf 'ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789abcdefghijklmnopqrstuvwxyz!?'; done \
  | head -c 4096 >"$work/text.part"
cat "$work/text.part" "$work/text.part" "$work/text.part" "$work/text.part" >"$work/pattern.bin"
# A boot sector: the entry drive initialization writes for 320 cylinders,
# 2 heads and 32 sectors, and a second entry with cylinder bits 8-9 set.
{
  head -c 446 /dev/zero
  printf '\200\001\001\000\004\001\140\076\040\000\000\000\240\117\000\000'
  printf '\201\376\301\002\203\017\377\377\377\377\377\177\000\000\000\200'
  head -c 32 /dev/zero
  printf '\125\252'
} >"$work/mbr.bin"

# The program's own start-up options for the fixtures.
run_vata() {
  "$vata" "$@"
}

failures=0
count=0
for expected in "$fixtures"/*.out; do
  name=$(basename "$expected" .out)
  input=/dev/null
  [[ -f $fixtures/$name.in ]] && input=$fixtures/$name.in
  want_rc=0
  [[ -f $fixtures/$name.rc ]] && want_rc=$(<"$fixtures/$name.rc")
  actual=$work/$name.actual
  (cd "$work" && run_vata "$name.scr" <"$input" >"$actual.raw" 2>"$work/$name.err")
  rc=$?
  # Everything after the banner, whose last text line is the version.
  awk 'seen > 1 { print; next } seen == 1 { seen = 2; next } /^    VERSION / { seen = 1 }' \
    "$actual.raw" | cat -v >"$actual"
  # awk ends the last line; the program may not, so compare byte counts too.
  if [[ -n $(tail -c 1 "$actual.raw") ]]; then truncate -s -1 "$actual"; fi
  count=$((count + 1))
  if ! cmp -s "$expected" "$actual"; then
    echo "FAIL $name: output differs"
    diff "$expected" "$actual" | head -40
    failures=$((failures + 1))
  elif [[ $rc != "$want_rc" ]]; then
    echo "FAIL $name: exit code $rc, expected $want_rc"
    failures=$((failures + 1))
  elif [[ -f $fixtures/$name.err ]]; then
    if ! cmp -s "$fixtures/$name.err" "$work/$name.err"; then
      echo "FAIL $name: standard error differs"
      diff "$fixtures/$name.err" "$work/$name.err" | head -20
      failures=$((failures + 1))
    fi
  elif [[ -s $work/$name.err ]]; then
    echo "FAIL $name: wrote to standard error:"
    cat "$work/$name.err"
    failures=$((failures + 1))
  fi
done
echo "$((count - failures)) passed, $failures failed"
[[ $count -gt 0 && $failures -eq 0 ]]
