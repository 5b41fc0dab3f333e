#!/bin/bash
# A surface test's file that cannot be written at the end (a full file
# system) is not left holding an earlier card's content: the old file is
# removed, one line names it, another gives the card's result, and the run
# ends with 4 whatever the card's result was. The files on other file
# systems are still written. Each kind of file in turn (report, list, map),
# with and without an earlier file, and a worker of a two-card test; and
# the list and map of a test that did not start.
# The full file system is a small tmpfs in a mount namespace of the test's
# own (root only).
# Usage: surface_unwritten_files.sh VATA SOURCE_DIR
source "$(dirname "$0")/lib/check.bash" "$@"

geometry=20/2/16
truncate -s $((20 * 2 * 16 * 512)) card.img

# A test that does not start writes no list and no map: earlier ones of the
# names asked for are removed, and the lines say so; the report says why.
echo 'abort EC' >refusing.txt
printf '5\n' >old.txt
printf '<svg/>\n' >old.svg
"$vata" --access=ports --drive "master=card.img,geometry=$geometry,faults=refusing.txt" \
  --surface-test --report=old.json --bad-sectors=old.txt --map=old.svg </dev/null >run.out 2>run.err
check_equal "not started: exit code" 23 "$?"
check_equal "not started: the lines" "vata: surface test not started: Error reading ID Data
vata: surface test not started (Error reading ID Data): old.txt not written; the old old.txt is removed
vata: surface test not started (Error reading ID Data): old.svg not written; the old old.svg is removed" \
  "$(cat run.err)"
check_equal "not started: only the report is there" old.json "$(ls old.*)"

if [[ $(id -u) != 0 ]] || ! unshare -m --propagation private true 2>/dev/null; then
  echo "SKIPPED: a full file system needs root and mount namespaces"
  finish
  exit
fi

echo 'unc 5' >faults.txt
result="vata: a file asked for was not written: exit code 4; the card's result: defective sectors left (exit code 22)"

# in_full_fs folder earlier command...: mounts a 64 KiB tmpfs on folder,
# puts an earlier file (when earlier names one) in it, fills the rest and
# runs the command; rc is its exit code, 99 when no tmpfs could be mounted.
in_full_fs() {
  local folder=$1 earlier=$2
  shift 2
  mkdir -p "$folder"
  unshare -m --propagation private bash -c '
    folder=$1 earlier=$2
    shift 2
    mount -t tmpfs -o size=64k tmpfs "$folder" || exit 99
    [[ -n $earlier ]] && printf "an earlier card'\''s file\n" >"$folder/$earlier"
    head -c 1M /dev/zero >"$folder/filler" 2>/dev/null
    "$@"
    rc=$?
    ls -A "$folder" >"$folder.left"
    exit $rc' in_full_fs "$folder" "$earlier" "$@" </dev/null >run.out 2>run.err
  rc=$?
}

#      kind  option         file      earlier
cases=("report --report      r.json   r.json"
  "list   --bad-sectors bad.txt  bad.txt"
  "map    --map         map.svg  map.svg"
  "list   --bad-sectors new.txt  -")
for row in "${cases[@]}"; do
  read -r kind option file earlier <<<"$row"
  [[ $earlier == - ]] && earlier=
  name="$kind${earlier:+ over an earlier file}"
  rm -rf full ./*.left ok.*
  # The other two files go to the work folder.
  others=()
  [[ $kind != report ]] && others+=(--report=ok.json)
  [[ $kind != list ]] && others+=(--bad-sectors=ok.txt)
  [[ $kind != map ]] && others+=(--map=ok.svg)
  in_full_fs full "$earlier" "$vata" --access=ports \
    --drive "master=card.img,geometry=$geometry,faults=faults.txt" --surface-test \
    "$option=full/$file" "${others[@]}"
  if [[ $rc == 99 ]]; then
    echo "SKIPPED: $name: no tmpfs could be mounted"
    continue
  fi
  check_equal "$name: exit code" 4 "$rc"
  if [[ -n $earlier ]]; then
    what="full/$file: No space left on device; the old full/$file is removed"
  else
    what="full/$file: folder full: No space left on device; full/$file not written"
  fi
  check_equal "$name: the lines" \
    "vata: surface test: cannot write $what
$result" "$(cat run.err)"
  check_equal "$name: nothing but the filler is left" filler "$(cat full.left)"
  [[ -e ok.txt ]] && check_equal "$name: the list is written" 5 "$(cat ok.txt)"
  if [[ -e ok.json ]]; then
    count=$((count + 1))
    grep -q '"defective": 1' ok.json || fail "$name: the report is written"
  fi
  if [[ -e ok.svg ]]; then
    count=$((count + 1))
    grep -q '</svg>' ok.svg || fail "$name: the map is written"
  fi
  check_equal "$name: every other file written" 2 "$(ls ok.* 2>/dev/null | wc -l)"
done

# The failing sectors beyond those held in memory cannot be put aside: the
# temporary folder is the full file system. No file passes for complete.
truncate -s 8M dead.img
echo 'lostwrite 0-16383' >dead.txt
printf 'an earlier card\n' >spool.txt
in_full_fs spool "" env "TMPDIR=$work/spool" "$vata" --access=ports \
  --drive "master=dead.img,geometry=256/4/16,faults=dead.txt" --surface-test=write \
  --destroy-data -q --report=spool.json --bad-sectors=spool.txt
if [[ $rc == 99 ]]; then
  echo "SKIPPED: a full temporary folder: no tmpfs could be mounted"
else
  check_equal "full temporary folder: exit code" 4 "$rc"
  kept="the failing sectors could not be put aside (No space left on device)"
  check_equal "full temporary folder: the lines" \
    "vata: surface test: cannot write spool.json: $kept; spool.json not written
vata: surface test: cannot write spool.txt: $kept; the old spool.txt is removed
$result" "$(cat run.err)"
  check_equal "full temporary folder: no file left" "" "$(ls spool.json spool.txt 2>/dev/null)"
fi

# Two cards: card 2's list goes to the full file system, card 1's beside it
# on the work folder's.
cp card.img card2.img
mkdir full1
printf 'an earlier card 1 list\n' >full1/bad.txt
in_full_fs full2 bad.txt "$vata" --access=socket \
  --drive "socket1=card.img,geometry=$geometry,faults=faults.txt" \
  --drive "socket2=card2.img,geometry=$geometry,faults=faults.txt" --surface-test \
  "--bad-sectors=full%n/bad.txt"
if [[ $rc == 99 ]]; then
  echo "SKIPPED: two cards: no tmpfs could be mounted"
else
  check_equal "two cards: exit code" 4 "$rc"
  check_equal "two cards: card 1's list" 5 "$(cat full1/bad.txt)"
  check_equal "two cards: card 2's earlier list is removed" filler "$(cat full2.left)"
  count=$((count + 1))
  grep -qF "[2] vata: surface test: cannot write full2/bad.txt: No space left on device; the old full2/bad.txt is removed" run.out ||
    fail "two cards: card 2's line: $(cat run.out)"
  count=$((count + 1))
  grep -qE '^2 +640 +1 +0 +output not written +4 ' run.out || fail "two cards: the table: $(cat run.out)"
  count=$((count + 1))
  grep -qE '^1 +640 +1 +0 +defective left +22 ' run.out || fail "two cards: card 1's row: $(cat run.out)"
fi

finish
