#!/bin/bash
# A name raced between a file and a link: another user swaps their own file
# and their own link to root's private file (renameat2 RENAME_EXCHANGE, in a
# loop) in a shared sticky folder while vata opens the name over and over,
# once for every kind of file it opens. Root's file is never written, and
# never read: no opening of the name reaches it.
source "$(dirname "$0")/lib/check.bash" "$@"

if [[ $(id -u) != 0 ]]; then
  echo "SKIPPED: the race needs root, to act as another user (uid 65534) beside it"
  # --- A folder raced against a link to root's own folder: the other user's
# folder (which it may fill as it likes) and its link to root's private
# folder trade places while vata opens a file inside, as an image written,
# a script run and a data file read.
mkdir -m 700 secret
start_folder_race() {
  # $1: root's file content, $2: the other user's
  cp "$1" secret/f
  chmod 600 secret/f
  cp secret/f victim.copy
  rm -rf shared/d shared/e
  setpriv --reuid=65534 --regid=65534 --clear-groups sh -c \
    "mkdir '$work/shared/d' && cp '$2' '$work/shared/d/f' && ln -s '$work/secret' '$work/shared/e'" ||
    fail "the other user cannot make its folder"
  setpriv --reuid=65534 --regid=65534 --clear-groups ./swapper shared/d shared/e &
  swapper_pid=$!
}
stop_folder_race() {
  kill "$swapper_pid" 2>/dev/null
  wait "$swapper_pid" 2>/dev/null
  count=$((count + 1))
  cmp -s secret/f victim.copy || fail "$1: root's file was written ($(stat -c %s secret/f) bytes)"
}

start_folder_race image.victim image.other
for ((i = 0; i < opens; i++)); do
  "$vata" --access=ports --drive "master=$work/shared/d/f,geometry=$geometry" \
    -e 'write 0 0 1 1' -e quit </dev/null >/dev/null 2>&1
done
stop_folder_race "image in a raced folder"

start_folder_race script.victim script.other
: >results
for ((i = 0; i < opens; i++)); do
  "$vata" --access=ports --drive "master=$work/d.img,geometry=$geometry" shared/d/f \
    </dev/null >>results 2>/dev/null
done
stop_folder_race "script in a raced folder"
expect_none "script in a raced folder" VICTIM-SCRIPT results

start_folder_race data.victim data.other
{
  for ((i = 0; i < opens; i++)); do
    echo "lb $work/shared/d/f 512"
    echo "sb /dev/stdout 512"
  done
  echo q
} >folder.scr
"$vata" --access=ports --drive "master=$work/d.img,geometry=$geometry" folder.scr \
  </dev/null >results 2>/dev/null
stop_folder_race "data file in a raced folder"
expect_none "data file in a raced folder" VICTIM-DATA results

finish
  exit
fi
compiler=$(command -v cc || command -v gcc || command -v clang)
if [[ -z $compiler ]] || ! command -v setpriv >/dev/null; then
  echo "SKIPPED: the race needs a C compiler and setpriv"
  # --- A folder raced against a link to root's own folder: the other user's
# folder (which it may fill as it likes) and its link to root's private
# folder trade places while vata opens a file inside, as an image written,
# a script run and a data file read.
mkdir -m 700 secret
start_folder_race() {
  # $1: root's file content, $2: the other user's
  cp "$1" secret/f
  chmod 600 secret/f
  cp secret/f victim.copy
  rm -rf shared/d shared/e
  setpriv --reuid=65534 --regid=65534 --clear-groups sh -c \
    "mkdir '$work/shared/d' && cp '$2' '$work/shared/d/f' && ln -s '$work/secret' '$work/shared/e'" ||
    fail "the other user cannot make its folder"
  setpriv --reuid=65534 --regid=65534 --clear-groups ./swapper shared/d shared/e &
  swapper_pid=$!
}
stop_folder_race() {
  kill "$swapper_pid" 2>/dev/null
  wait "$swapper_pid" 2>/dev/null
  count=$((count + 1))
  cmp -s secret/f victim.copy || fail "$1: root's file was written ($(stat -c %s secret/f) bytes)"
}

start_folder_race image.victim image.other
for ((i = 0; i < opens; i++)); do
  "$vata" --access=ports --drive "master=$work/shared/d/f,geometry=$geometry" \
    -e 'write 0 0 1 1' -e quit </dev/null >/dev/null 2>&1
done
stop_folder_race "image in a raced folder"

start_folder_race script.victim script.other
: >results
for ((i = 0; i < opens; i++)); do
  "$vata" --access=ports --drive "master=$work/d.img,geometry=$geometry" shared/d/f \
    </dev/null >>results 2>/dev/null
done
stop_folder_race "script in a raced folder"
expect_none "script in a raced folder" VICTIM-SCRIPT results

start_folder_race data.victim data.other
{
  for ((i = 0; i < opens; i++)); do
    echo "lb $work/shared/d/f 512"
    echo "sb /dev/stdout 512"
  done
  echo q
} >folder.scr
"$vata" --access=ports --drive "master=$work/d.img,geometry=$geometry" folder.scr \
  </dev/null >results 2>/dev/null
stop_folder_race "data file in a raced folder"
expect_none "data file in a raced folder" VICTIM-DATA results

finish
  exit
fi
"$compiler" -O2 -o swapper "$cli_lib/rename_swapper.c" || { fail "the swapper does not build"; finish; exit; }
# The other user reaches the swapper and the shared folder.
chmod 755 "$work"
mkdir -m 1777 shared

geometry=4/2/32 # 256 sectors, 131072 bytes
opens=1000
head -c 131072 /dev/zero >d.img

# The victim: root's own file, for each kind what would show if it were
# opened (a script that prints, a fault plan that fails sector 0, data).
# race KIND: sets up the victim, the other user's file and the runner.
swapper_pid=""
start_race() {
  # $1: the victim's content file; $2: the other user's file content file
  cp "$1" victim
  chmod 600 victim
  cp victim victim.copy
  rm -f shared/x shared/y
  setpriv --reuid=65534 --regid=65534 --clear-groups sh -c \
    "cp '$2' '$work/shared/x' && chmod 644 '$work/shared/x' && ln -s '$work/victim' '$work/shared/y'" ||
    fail "the other user cannot make its files"
  setpriv --reuid=65534 --regid=65534 --clear-groups ./swapper shared/x shared/y &
  swapper_pid=$!
}

stop_race() {
  kill "$swapper_pid" 2>/dev/null
  wait "$swapper_pid" 2>/dev/null
  count=$((count + 1))
  cmp -s victim victim.copy || fail "$1: root's file was written ($(stat -c %s victim) bytes)"
}

# expect_none what pattern file: the pattern never shows in the file.
expect_none() {
  count=$((count + 1))
  if grep -q -- "$2" "$3"; then
    fail "$1: $(grep -c -- "$2" "$3") opening(s) reached root's file"
  fi
}

: >results

# --- Images: each run opens the name as its card's image and writes sector 0.
head -c 131072 /dev/urandom >image.victim
head -c 131072 /dev/zero >image.other
start_race image.victim image.other
for ((i = 0; i < opens; i++)); do
  "$vata" --access=ports --drive "master=$work/shared/x,geometry=$geometry" \
    -e 'write 0 0 1 1' -e quit </dev/null >/dev/null 2>>image.err
done
stop_race "image"

# --- Scripts: each run runs the name; root's script would print its word.
printf 'echo VICTIM-SCRIPT\nq\n' >script.victim
printf 'echo other\nq\n' >script.other
start_race script.victim script.other
for ((i = 0; i < opens; i++)); do
  "$vata" --access=ports --drive "master=$work/d.img,geometry=$geometry" shared/x \
    </dev/null >>results 2>/dev/null
done
stop_race "script"
expect_none "script" VICTIM-SCRIPT results

# --- Fault files: root's plan fails sector 0, the other user's sector 100.
printf 'unc 0\n' >faults.victim
printf 'unc 100\n' >faults.other
start_race faults.victim faults.other
: >results
for ((i = 0; i < opens; i++)); do
  "$vata" --access=ports --drive "master=$work/d.img,geometry=$geometry,faults=$work/shared/x" \
    -e 'read 0 0 1 1' -e 'echo sector0 @ataerror' -e quit </dev/null 2>/dev/null |
    grep sector0 >>results
done
stop_race "fault file"
count=$((count + 1))
grep -qv '^sector0 0 *$' results && fail "fault file: $(grep -vc '^sector0 0 *$' results) run(s) read root's plan"

# --- Data files, read and written: one run opens the name 1,000 times each
# way; what lb read goes to standard output, where root's data would show.
printf 'VICTIM-DATA%.0s' $(seq 60) >data.victim
printf 'other-data%.0s' $(seq 60) >data.other
start_race data.victim data.other
{
  for ((i = 0; i < opens; i++)); do
    echo "lb $work/shared/x 512"
    echo "sb /dev/stdout 512"
    echo "sb $work/shared/x 512"
  done
  echo q
} >data.scr
"$vata" --access=ports --drive "master=$work/d.img,geometry=$geometry" data.scr \
  </dev/null >results 2>data.err
stop_race "data file"
expect_none "data file" VICTIM-DATA results

# --- The surface test's report, list and map: 1,000 runs write them there.
printf 'old\n' >report.victim
printf 'other\n' >report.other
start_race report.victim report.other
for ((i = 0; i < opens / 3; i++)); do
  for option in --report --bad-sectors --map; do
    "$vata" --drive "socket1=$work/d.img,geometry=$geometry" --surface-test \
      "$option=$work/shared/x" </dev/null >/dev/null 2>&1
  done
done
stop_race "report"

# --- A folder raced against a link to root's own folder: the other user's
# folder (which it may fill as it likes) and its link to root's private
# folder trade places while vata opens a file inside, as an image written,
# a script run and a data file read.
mkdir -m 700 secret
start_folder_race() {
  # $1: root's file content, $2: the other user's
  cp "$1" secret/f
  chmod 600 secret/f
  cp secret/f victim.copy
  rm -rf shared/d shared/e
  setpriv --reuid=65534 --regid=65534 --clear-groups sh -c \
    "mkdir '$work/shared/d' && cp '$2' '$work/shared/d/f' && ln -s '$work/secret' '$work/shared/e'" ||
    fail "the other user cannot make its folder"
  setpriv --reuid=65534 --regid=65534 --clear-groups ./swapper shared/d shared/e &
  swapper_pid=$!
}
stop_folder_race() {
  kill "$swapper_pid" 2>/dev/null
  wait "$swapper_pid" 2>/dev/null
  count=$((count + 1))
  cmp -s secret/f victim.copy || fail "$1: root's file was written ($(stat -c %s secret/f) bytes)"
}

start_folder_race image.victim image.other
for ((i = 0; i < opens; i++)); do
  "$vata" --access=ports --drive "master=$work/shared/d/f,geometry=$geometry" \
    -e 'write 0 0 1 1' -e quit </dev/null >/dev/null 2>&1
done
stop_folder_race "image in a raced folder"

start_folder_race script.victim script.other
: >results
for ((i = 0; i < opens; i++)); do
  "$vata" --access=ports --drive "master=$work/d.img,geometry=$geometry" shared/d/f \
    </dev/null >>results 2>/dev/null
done
stop_folder_race "script in a raced folder"
expect_none "script in a raced folder" VICTIM-SCRIPT results

start_folder_race data.victim data.other
{
  for ((i = 0; i < opens; i++)); do
    echo "lb $work/shared/d/f 512"
    echo "sb /dev/stdout 512"
  done
  echo q
} >folder.scr
"$vata" --access=ports --drive "master=$work/d.img,geometry=$geometry" folder.scr \
  </dev/null >results 2>/dev/null
stop_folder_race "data file in a raced folder"
expect_none "data file in a raced folder" VICTIM-DATA results

finish
