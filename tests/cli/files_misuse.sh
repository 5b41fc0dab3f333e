#!/bin/bash
# Images and data files under misuse: a data file that names an image in use
# (however it is named) or a file another program has locked, a file-size
# limit, an image that cannot be written, a read-only image, a symlink
# planted by another user, a device node or FIFO given as an image, and fault
# files that are empty, unreadable or hold huge ranges.
source "$(dirname "$0")/lib/check.bash" "$@"

geometry=4/2/32 # 256 sectors, 131072 bytes
new_image() { head -c 131072 /dev/urandom >"$1"; }

# expect_untouched what file copy
expect_untouched() {
  count=$((count + 1))
  cmp -s "$2" "$3" || fail "$1: $2 was changed ($(stat -c %s "$2") bytes)"
}

# expect_in what pattern text
expect_in() {
  count=$((count + 1))
  grep -qE -- "$2" <<<"$3" || { fail "$1: no line matching '$2'"; printf '%s\n' "$3" | head -5; }
}

# --- A data file never names an image of this run, nor a locked file.
new_image d.img
cp d.img d.copy
ln -s d.img link.img
ln d.img hard.img
cat >own.scr <<'SCRIPT'
read 0 0 1 1 d.img
echo image @ataerror
read 0 0 1 1 link.img
echo symlink @ataerror
sm 1
rm 0 0 1 1 hard.img
echo hardlink @ataerror
write 0 0 1 1 d.img
echo writefrom @ataerror
read 0 0 1 1 other.bin
echo other @ataerror
sb link.img 512
lb hard.img 512
q
SCRIPT
run_vata '' --access=ports --drive "master=$work/d.img,geometry=$geometry" own.scr
check_equal "own image: results" "image 5  
symlink 5  
hardlink 5  
writefrom 5  
other 0  
" "$(grep -E '^(image|symlink|hardlink|writefrom|other) ' <<<"${out//$'\r'/}")
"
check_equal "own image: exit code" 0 "$rc"
expect_untouched "own image" d.img d.copy
expect_in "own image: message" "data file d.img is an image this run uses; refused" "$err"
expect_in "own image: message for the symlink" "data file link.img is an image this run uses" "$err"
check_equal "own image: one message per refusal" 6 "$(grep -c 'refused' <<<"$err")"
expect_in "own image: sb refused" "File Write Error, 0 bytes written" "$out"
expect_in "own image: lb refused" "File read Error, 0 bytes read" "$out"

# At the console the refusal shows the file error line too.
run_vata $'read 0 0 1 1 d.img\nq\n' -c --access=ports --drive "master=$work/d.img,geometry=$geometry"
expect_in "console: error line" "ATA Error 05" "$out"
expect_untouched "console" d.img d.copy

# The default image, named by its full path.
run_vata $'q\n' -c
cp "$XDG_DATA_HOME/vata/default.img" default.copy
run_vata "read 0 0 1 1 $XDG_DATA_HOME/vata/default.img
echo default @ataerror
q
" -c
expect_in "default image: refused" "default 5" "${out//$'\r'/}"
expect_untouched "default image" "$XDG_DATA_HOME/vata/default.img" default.copy

# An image another vata holds: flock and fcntl locks both keep it.
new_image held.img
cp held.img held.copy
mkfifo hold.fifo
"$vata" -c --access=ports --drive "master=$work/held.img,geometry=$geometry" <hold.fifo >holder.out 2>&1 &
holder=$!
exec 7>hold.fifo
# The banner comes after the image is locked. (A probe with flock -n would
# itself hold the lock for a moment and could make the holder's start fail.)
wait_for "grep -q VERSION holder.out"
run_vata $'read 0 0 1 1 held.img\necho held @ataerror\nq\n' -c --access=ports --drive "master=$work/d.img,geometry=$geometry"
expect_in "held image: refused" "held 5" "${out//$'\r'/}"
expect_in "held image: message" "data file held.img is locked by another program; refused" "$err"
expect_untouched "held image" held.img held.copy
# A plain flock(1) holder: the lock stays with the sleep it becomes.
(exec 8>plain.lock && flock 8 && exec sleep 30) >/dev/null 2>&1 &
flocker=$!
wait_for "! flock -n plain.lock true"
printf 'keep' >plain.lock.copy
cp plain.lock.copy plain.lock 2>/dev/null || true
run_vata $'read 0 0 1 1 plain.lock\necho flocked @ataerror\nq\n' -c --access=ports --drive "master=$work/d.img,geometry=$geometry"
expect_in "flock holder: refused" "flocked 5" "${out//$'\r'/}"
expect_untouched "flock holder" plain.lock plain.lock.copy
kill "$flocker" 2>/dev/null
echo q >&7
exec 7>&-
wait "$holder"

# --- A file-size limit is an error like a full disk, never a kill.
new_image big.img
cat >limit.scr <<'SCRIPT'
read 0 0 1 4 out.bin
echo data @ataerror
write 3 0 1 1
echo image1 @ataerror
write 3 0 1 1
echo image2 @ataerror
write 0 0 1 1
echo low @ataerror
q
SCRIPT
(ulimit -f 64 && exec "$vata" --access=ports --drive "master=$work/big.img,geometry=$geometry" limit.scr) \
  </dev/null >limit.out 2>limit.err
rc=$?
check_equal "file-size limit: exit code" 0 "$rc"
check_equal "file-size limit: results" "data 0  
image1 4  
image2 4  
low 0  
" "$(grep -E '^(data|image1|image2|low) ' limit.out | tr -d '\r')
"
check_equal "file-size limit: one line for the image" \
  "vata: image $work/big.img cannot be written: file too large" "$(cat limit.err)"
(ulimit -f 1 && exec "$vata" --access=ports --drive "master=$work/big.img,geometry=$geometry" limit.scr) \
  </dev/null >limit.out 2>limit.err
expect_in "file-size limit on a data file" "^data 32869" "$(tr -d '\r' <limit.out)"

# A full disk: a small tmpfs in a mount namespace of its own (root only), the
# image sparse on it and the rest of it filled.
if [[ $(id -u) == 0 ]] && unshare -m --propagation private true 2>/dev/null; then
  mkdir small
  printf 'write 0 0 1 1\nwrite 0 0 1 1\nq\n' >full.scr
  unshare -m --propagation private bash -c '
    mount -t tmpfs -o size=256k tmpfs small || exit 99
    truncate -s 131072 small/d.img
    head -c 1M /dev/zero >small/filler 2>/dev/null
    exec "$0" --access=ports --drive "master=$PWD/small/d.img,geometry='$geometry'" full.scr' "$vata" \
    </dev/null >full.out 2>full.err
  rc=$?
  if [[ $rc == 99 ]]; then
    echo "SKIPPED: the full-disk case (no tmpfs could be mounted)"
  else
    check_equal "full disk: exit code" 0 "$rc"
    check_equal "full disk: one line for the image" \
      "vata: image $work/small/d.img cannot be written: no space left on the device" "$(cat full.err)"
  fi
else
  echo "SKIPPED: the full-disk case needs root and mount namespaces"
fi

# A new image that cannot be made is not left behind.
mkdir create
(ulimit -f 64 && exec "$vata" -c --access=ports --drive "master=$work/create/new.img,geometry=320/2/32") \
  </dev/null >create.out 2>create.err
check_equal "failed creation: exit code" 2 "$?"
expect_in "failed creation: message" "image $work/create/new.img: cannot create: File too large" "$(cat create.err)"
check_equal "failed creation: nothing left" "" "$(ls -A create)"

# A created image goes again when start-up then fails.
printf 'unc 99999\n' >bad.faults
run_vata $'q\n' -c --access=ports --drive "master=$work/create/new.img,faults=$work/bad.faults"
check_equal "bad fault file: exit code" 2 "$rc"
check_equal "bad fault file: the new image is gone" "" "$(ls -A create)"
run_vata $'q\n' -c --access=ports --drive "master=$work/create/a.img" --drive "slave=$work/create/b.img,faults=$work/bad.faults"
check_equal "second drive fails: exit code" 2 "$rc"
check_equal "second drive fails: both new images are gone" "" "$(ls -A create)"
# An existing image stays when start-up fails.
new_image create/kept.img
run_vata $'q\n' -c --access=ports --drive "master=$work/create/kept.img,geometry=$geometry,faults=$work/bad.faults"
check_equal "existing image kept: exit code" 2 "$rc"
check_equal "existing image kept" "kept.img" "$(ls -A create)"

# --- A read-only image is refused, whoever runs the program.
new_image ro.img
chmod 444 ro.img
cp ro.img ro.copy
run_vata $'write 0 0 1 1\nq\n' -c --access=ports --drive "master=$work/ro.img,geometry=$geometry"
check_equal "read-only image: exit code" 2 "$rc"
expect_in "read-only image: message" "image $work/ro.img" "$err"
expect_untouched "read-only image" ro.img ro.copy

# --- A symlink another user planted in a sticky shared folder is not followed
# for a data file that read creates.
if [[ $(id -u) == 0 ]]; then
  mkdir -m 1777 shared
  printf 'precious\n' >victim.txt
  cp victim.txt victim.copy
  ln -s "$work/victim.txt" shared/planted
  chown -h nobody shared/planted
  ln -s "$work/mine.bin" shared/mine
  cat >sticky.scr <<SCRIPT
read 0 0 1 1 $work/shared/planted
echo planted @ataerror
read 0 0 1 1 $work/shared/mine
echo mine @ataerror
q
SCRIPT
  run_vata '' --access=ports --drive "master=$work/d.img,geometry=$geometry" sticky.scr
  check_equal "planted symlink: results" "planted 5  
mine 0  
" "$(grep -E '^(planted|mine) ' <<<"${out//$'\r'/}")
"
  expect_untouched "planted symlink" victim.txt victim.copy
  expect_in "planted symlink: message" "symlink of another user in a shared folder; refused" "$err"
  count=$((count + 1))
  [[ $(stat -c %s mine.bin 2>/dev/null) == 512 ]] || fail "own symlink: mine.bin was not written"
else
  echo "SKIPPED: the planted-symlink case needs root to give a symlink to another user"
fi

# --- A device node or FIFO is never opened as an image.
# A reader waits on the FIFO; had vata opened it to write, the reader would
# have had its end already. Afterwards the test itself writes a marker: the
# reader must get the marker and nothing else.
mkfifo pipe.img
cat pipe.img >pipe.read &
reader=$!
run_vata $'q\n' -c --access=ports --drive "master=$work/pipe.img"
check_equal "FIFO image: exit code" 2 "$rc"
expect_in "FIFO image: message" "pipe.img is not a regular file; refused" "$err"
count=$((count + 1))
if timeout 10 sh -c 'echo marker >pipe.img'; then
  wait "$reader"
  [[ $(cat pipe.read) == marker ]] || fail "FIFO image: the FIFO was opened (the reader got \"$(cat pipe.read)\")"
else
  fail "FIFO image: the FIFO was opened (its reader had ended)"
  kill "$reader" 2>/dev/null
fi
run_vata $'q\n' -c --access=ports --drive "master=/dev/null"
check_equal "device image: exit code" 2 "$rc"
expect_in "device image: message" "/dev/null is not a regular file; refused" "$err"

# --- Fault files.
: >empty.faults
run_vata $'q\n' -c --access=ports --drive "master=$work/d.img,geometry=$geometry,faults=$work/empty.faults"
check_equal "empty fault file: exit code" 0 "$rc"
mkdir folder.faults
run_vata $'q\n' -c --access=ports --drive "master=$work/d.img,geometry=$geometry,faults=$work/folder.faults"
check_equal "folder as fault file: exit code" 2 "$rc"
expect_in "folder as fault file: message" "fault file $work/folder.faults: is not a regular file" "$err"
# 60 ranges of a million sectors each on the largest drive start at once.
for ((i = 0; i < 60; i++)); do echo "unc $((i * 1000000))-$((i * 1000000 + 999999))"; done >huge.faults
truncate -s $((65535 * 16 * 63 * 512)) huge.img
run_vata $'q\n' -c --access=ports --drive "master=$work/huge.img,faults=$work/huge.faults"
check_equal "huge ranges: exit code" 0 "$rc"
check_equal "huge ranges: no message" "" "$err"

finish
