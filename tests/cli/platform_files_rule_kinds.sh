#!/bin/bash
# The rule of every file, for the kinds that once slipped past it: the tool's
# own folders (made 0700 under any umask; another user's link in one others
# may write is refused), scripts (a planted link, a device that never ends),
# data files (another user's file in a shared folder, a FIFO nobody writes
# or reads), reports into a character device that is no terminal or sink,
# and the temporary files a killed run left behind.
source "$(dirname "$0")/lib/check.bash" "$@"

geometry=4/2/32 # 256 sectors, 131072 bytes
head -c 131072 /dev/zero >d.img
drive=(--access=ports --drive "master=$work/d.img,geometry=$geometry")

# expect_in what pattern text
expect_in() {
  count=$((count + 1))
  grep -qE -- "$2" <<<"$3" || { fail "$1: no line matching '$2'"; printf '%s\n' "$3" | head -5; }
}
expect_untouched() {
  count=$((count + 1))
  cmp -s "$2" "$3" || fail "$1: $2 was changed ($(stat -c %s "$2") bytes)"
}

# --- The tool's own folders: made for the user alone whatever the umask.
for mask in 000 022 077; do
  export XDG_DATA_HOME=$work/fresh$mask/data XDG_STATE_HOME=$work/fresh$mask/state
  (umask "$mask" && "$vata" -c </dev/null >/dev/null 2>&1)
  check_equal "umask $mask: the data folders" "700 700" \
    "$(stat -c %a "$XDG_DATA_HOME" "$XDG_DATA_HOME/vata" 2>&1 | tr '\n' ' ' | sed 's/ $//')"
done
export XDG_DATA_HOME=$work/data

other_user=""
[[ $(id -u) == 0 ]] && command -v setpriv >/dev/null && other_user=yes
if [[ -n $other_user ]]; then
  # Another user's link in the tool's folder, once others may write it (an
  # older run under umask 000 made it so): not followed.
  "$vata" -c </dev/null >/dev/null 2>&1
  own=$XDG_DATA_HOME/vata
  head -c "$(stat -c %s "$own/default.img")" /dev/urandom >mine.img
  chmod 600 mine.img
  cp mine.img mine.copy
  rm "$own/default.img"
  chmod 777 "$own"
  ln -s "$work/mine.img" "$own/default.img"
  chown -h 65534 "$own/default.img"
  run_vata $'write 0 0 1 1\nq\n' -c
  check_equal "planted default image: exit code" 2 "$rc"
  expect_in "planted default image: message" "default.img is a symlink of another user in a shared folder; refused" "$err"
  expect_untouched "planted default image" mine.img mine.copy
  rm "$own/default.img"
  chmod 700 "$own"

  # A shared sticky folder (as /tmp) with what another user put there.
  mkdir -m 1777 shared
  printf 'echo ROOT-SCRIPT\nq\n' >root.scr
  chmod 600 root.scr
  ln -s "$work/root.scr" shared/planted.scr
  chown -h 65534 shared/planted.scr
  run_vata '' "${drive[@]}" shared/planted.scr
  check_equal "planted script link: exit code" 2 "$rc"
  expect_in "planted script link: message" "planted.scr: is a symlink of another user in a shared folder" "$err"
  count=$((count + 1))
  grep -q ROOT-SCRIPT <<<"$out" && fail "planted script link: root's script ran"

  # A data file another user made there beforehand is not written into.
  printf 'theirs' >shared/pre.bin
  chmod 666 shared/pre.bin
  chown 65534 shared/pre.bin
  cp shared/pre.bin pre.copy
  run_vata $'sb shared/pre.bin 512\nread 0 0 1 1 shared/pre.bin\necho read @ataerror\nq\n' "${drive[@]}" -c
  expect_in "another user's data file: message" "pre.bin belongs to another user in a shared folder; refused" "$err"
  expect_in "another user's data file: sb" "File Write Error, 0 bytes written" "$out"
  expect_in "another user's data file: read" "read 5" "${out//$'\r'/}"
  expect_untouched "another user's data file" shared/pre.bin pre.copy
else
  echo "SKIPPED: another user's links and files need root and setpriv to be another user"
fi

# --- A script that is a device is read with a bound: /dev/zero never ends.
run_vata '' "${drive[@]}" /dev/zero &
runner=$!
if wait_for "! kill -0 $runner 2>/dev/null"; then
  wait "$runner"
  expect_in "/dev/zero as a script: message" "cannot open the start-up script /dev/zero: File too large" "$(cat "$work/stderr")"
else
  kill "$runner"
  fail "/dev/zero as a script: still running after 30 s"
fi

# --- A FIFO data file nobody writes reads as empty at once; one nobody reads
# is refused at once (neither waits for the other end).
mkfifo lonely.fifo
timeout 10 "$vata" "${drive[@]}" -c <<<$'lb lonely.fifo 512\nsb lonely.fifo 512\nq\n' >fifo.out 2>fifo.err
check_equal "FIFO data file: exit code" 0 "$?"
expect_in "FIFO data file: lb" "File read Error, 0 bytes read" "$(cat fifo.out)"
expect_in "FIFO data file: sb" "File Write Error, 0 bytes written" "$(cat fifo.out)"
check_equal "FIFO data file: still a FIFO" fifo "$(stat -c %F lonely.fifo)"

# --- Reports into character devices: a sink or a terminal only.
# row DEVICE: the device and what the run gives.
for device in /dev/urandom /dev/null /dev/zero; do
  case $device in
    /dev/urandom) want=2 ;;
    *) want=0 ;;
  esac
  run_vata '' --drive "socket1=$work/d.img,geometry=$geometry" --surface-test --report="$device"
  check_equal "report into $device: exit code" "$want" "$rc"
  if [[ $want == 2 ]]; then
    expect_in "report into $device: message" "--report: $device is a character device that is neither a terminal nor /dev/null; refused" "$err"
  fi
done

# --- A killed run's temporary files are removed at the next start; a
# living run's are not.
sh -c 'exit 0' &
dead=$!
wait "$dead"
mkdir left
printf 'partial' >"left/.r.json.new-$dead-0"
printf 'partial' >"left/.card.img.new-$dead-3"
printf 'partial' >"left/.r.json.new-$$-0"
run_vata '' --drive "socket1=$work/left/card.img,geometry=$geometry" --surface-test --report=left/r.json
check_equal "left temporary files: exit code" 0 "$rc"
check_equal "left temporary files: what is left" ".r.json.new-$$-0 card.img r.json" "$(ls -A left | sort | tr '\n' ' ' | sed 's/ $//')"
# Beside an image that exists, at a start that writes nothing.
printf 'partial' >"left/.card.img.new-$dead-0"
run_vata $'q\n' -c --access=ports --drive "master=$work/left/card.img,geometry=$geometry"
check_equal "left temporary image: exit code" 0 "$rc"
check_equal "left temporary image: removed" "" "$(ls -A left | grep card.img.new)"

finish
