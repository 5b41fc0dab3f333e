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
    # The script never looks at @ataerror: its failed write fails the run.
    check_equal "full disk: exit code" 3 "$rc"
    check_equal "full disk: one line for the image, one for the unchecked failure" \
      "vata: image $work/small/d.img cannot be written: no space left on the device
vata: script full.scr: a drive command failed (ATA Error 04) and no line looked at @ataerror at line 2: write 0 0 1 1" \
      "$(cat full.err)"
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
  : >mine.bin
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

# --- One rule for every file besides the images: a table of targets, each
# named as each of the three report options and as a data file. A refused
# report ends the start with 2 and a line naming the file and the reason; a
# refused data file fails its command with 5; every file is as it was after.
mkdir table && cd table || exit 1
geometry=4/2/8 # 64 sectors
head -c 32768 /dev/urandom >card.img
printf 'unc 5\n' >f.txt
printf 'q\n' >own.scr
printf 'precious\n' >victim.txt
ln -s missing.img dangling.img
# A second vata holds held.img; a program holding an open file description
# lock (the kind QEMU takes) holds ofd.img.
head -c 32768 /dev/urandom >held.img
head -c 32768 /dev/urandom >ofd.img
mkfifo table_hold.fifo
"$vata" -c --drive "master=$work/table/held.img,geometry=$geometry" <table_hold.fifo >holder.out 2>&1 &
table_holder=$!
exec 7>table_hold.fifo
wait_for "grep -q VERSION holder.out"
python3 -c '
import fcntl, os, struct, sys, time
fd = os.open("ofd.img", os.O_RDWR)
fcntl.fcntl(fd, fcntl.F_OFD_SETLK, struct.pack("hhqqi", fcntl.F_WRLCK, 0, 0, 0, 0))
open("ofd.ready", "w").close()
time.sleep(60)' &
ofd_holder=$!
wait_for "[[ -e ofd.ready ]]"
# QEMU itself holding an image, where it is installed.
qemu_rows=""
if command -v qemu-system-x86_64 >/dev/null; then
  head -c 32768 /dev/urandom >qemu.img
  qemu-system-x86_64 -machine none -nodefaults -display none -monitor none -serial none \
    -drive file=qemu.img,format=raw,if=none,id=d0 >qemu.log 2>&1 &
  qemu_holder=$!
  ofd_locked() {
    python3 -c '
import fcntl, os, struct, sys
fd = os.open(sys.argv[1], os.O_RDONLY)
got = fcntl.fcntl(fd, fcntl.F_OFD_GETLK, struct.pack("hhqqi", fcntl.F_WRLCK, 0, 0, 0, 0))
sys.exit(0 if struct.unpack("hhqqi", got)[0] != fcntl.F_UNLCK else 1)' "$1"
  }
  if wait_for "ofd_locked qemu.img || grep -q . qemu.log" && ofd_locked qemu.img; then qemu_rows=qemu; fi
  [[ -z $qemu_rows ]] && echo "SKIPPED: the QEMU-held image ($(head -1 qemu.log))"
else
  echo "SKIPPED: the QEMU-held image (qemu-system-x86_64 is not installed)"
fi
sticky_rows=""
if [[ $(id -u) == 0 ]]; then
  # A shared sticky folder owned by nobody, with a file link and a folder
  # link that nobody planted there.
  mkdir -m 1777 shared
  chown nobody shared
  mkdir victims
  printf 'old report\n' >victims/r.json
  ln -s "$PWD/victim.txt" shared/planted
  ln -s "$PWD/victims" shared/folder
  chown -h nobody shared/planted shared/folder
  # owned by neither the user nor the folder's owner: root's own link there
  # is followed, one of another user (daemon) is not.
  chown -h daemon shared/planted shared/folder
  sticky_rows="planted
folder"
fi

# row NAME: sets target, args (the drive options) and reason for a target.
row() {
  args=(--drive "socket1=$work/table/card.img,geometry=$geometry")
  case $1 in
    image) target=card.img reason="is an image this run uses" ;;
    image-by-path) target=$work/table/./card.img reason="is an image this run uses" ;;
    default) args=() target=$XDG_DATA_HOME/vata/default.img reason="is an image this run uses" ;;
    held) target=held.img reason="is locked by another program" ;;
    ofd) target=ofd.img reason="is locked by another program" ;;
    qemu) target=qemu.img reason="is locked by another program" ;;
    script) args+=(own.scr) target=own.scr reason="is a script this run runs" ;;
    faults)
      args=(--drive "socket1=$work/table/card.img,geometry=$geometry,faults=$work/table/f.txt")
      target=f.txt reason="is a fault file this run uses" ;;
    planted) target=shared/planted reason="is a symlink of another user in a shared folder" ;;
    folder) target=shared/folder/r.json reason="lies behind a symlink of another user in a shared folder" ;;
    dangling) target=dangling.img reason="is a link to a file that does not exist" ;;
  esac
}

snapshot() {
  (cd "$work/table" && find . "$XDG_DATA_HOME" -path ./out -prune -o -printf '%y %m %p -> %l\n' | sort
   cd "$work/table" && find . "$XDG_DATA_HOME" -type f -not -name '*.out' -not -name 'stdin' -print0 |
     sort -z | xargs -0 sha256sum)
}
run_vata $'q\n' -c # makes the default image
for name in image image-by-path default held ofd $qemu_rows script faults dangling $sticky_rows; do
  row "$name"
  before=$(snapshot)
  for option in --report --bad-sectors --map; do
    # A surface test at the menu, whose end would write the file.
    if [[ $name == script ]]; then input=''; else input=$'3n\033'; fi
    run_vata "$input" "${args[@]}" "$option=$target"
    check_equal "$name as $option: exit code" 2 "$rc"
    # A map's name must end in .svg before anything else is looked at.
    if [[ $option == --map && $target != *.svg ]]; then
      expect_in "$name as $option: message" "needs a name ending in .svg" "$err"
    else
      expect_in "$name as $option: message" "^vata: $option: $target $reason; refused$" "$err"
    fi
  done
  # As a data file that read creates.
  if [[ $name != script ]]; then
    run_vata "read 0 0 1 1 $target
echo data @ataerror
q
" "${args[@]}" -c
    expect_in "$name as a data file: refused" "(^|>)data 5" "${out//$'\r'/}"
    expect_in "$name as a data file: message" "data file $target $reason; refused" "$err"
  fi
  check_equal "$name: every file as it was" "$before" "$(snapshot)"
done
check_equal "dangling link: its target was not made" "" "$(ls missing.img 2>/dev/null)"
echo q >&7
exec 7>&-
wait "$table_holder"
kill "$ofd_holder" 2>/dev/null
wait "$ofd_holder" 2>/dev/null
if [[ -n ${qemu_holder:-} ]]; then
  kill "$qemu_holder" 2>/dev/null
  wait "$qemu_holder" 2>/dev/null
fi

# A map named as the image in use.
head -c 32768 /dev/urandom >card.svg
cp card.svg card-svg.copy
run_vata $'3n\033' --drive "socket1=$work/table/card.svg,geometry=$geometry" --map=card.svg
check_equal "the image as --map: exit code" 2 "$rc"
expect_in "the image as --map: message" "^vata: --map: card.svg is an image this run uses; refused$" "$err"
expect_untouched "the image as --map" card.svg card-svg.copy

# Two drives may share a fault file, and the run ends cleanly.
run_vata $'q\n' -c --access=ports --drive "master=$work/table/a.img,faults=$work/table/f.txt" \
  --drive "slave=$work/table/b.img,faults=$work/table/f.txt"
check_equal "a shared fault file: exit code" 0 "$rc"
check_equal "a shared fault file: no message" "" "$err"

# Two reports cannot share a file, by whatever name.
run_vata $'q\n' -c --report=same.json --bad-sectors=./same.json
check_equal "one file for two reports: exit code" 2 "$rc"
expect_in "one file for two reports: message" "^vata: --bad-sectors: ./same.json is the --report file too" "$err"

# A dangling link as an image, and as the default image: refused with a
# line, never followed to create its target, and no crash.
run_vata $'q\n' -c --drive "master=$work/table/dangling.img"
check_equal "dangling image: exit code" 2 "$rc"
expect_in "dangling image: message" "^vata: image $work/table/dangling.img is a link to a file that does not exist; refused$" "$err"
mv "$XDG_DATA_HOME/vata/default.img" default.keep
ln -s "$work/table/nowhere.img" "$XDG_DATA_HOME/vata/default.img"
run_vata $'q\n' -c
check_equal "dangling default image: exit code" 2 "$rc"
expect_in "dangling default image: message" "default.img is a link to a file that does not exist; refused$" "$err"
check_equal "dangling default image: its target was not made" "" "$(ls nowhere.img 2>/dev/null)"
rm "$XDG_DATA_HOME/vata/default.img"
mv default.keep "$XDG_DATA_HOME/vata/default.img"

# A planted image link in a shared folder is not followed, and root's own
# file behind it stays as it was.
if [[ $(id -u) == 0 ]]; then
  head -c 32768 /dev/urandom >mine.img
  chmod 600 mine.img
  cp mine.img mine.copy
  ln -s "$PWD/mine.img" shared/card.img
  chown -h daemon shared/card.img
  run_vata $'write 0 0 1 1\nq\n' -c --drive "master=$work/table/shared/card.img,geometry=$geometry"
  check_equal "planted image link: exit code" 2 "$rc"
  expect_in "planted image link: message" "card.img is a symlink of another user in a shared folder; refused" "$err"
  expect_untouched "planted image link" mine.img mine.copy
fi

# Reports written where they may be: a replaced report keeps its mode, a
# FIFO gets the report through it and stays a FIFO, a block device is
# refused.
printf 'old\n' >kept.json
chmod 600 kept.json
mkfifo map-fifo.svg
cat map-fifo.svg >fifo.out &
fifo_reader=$!
run_vata $'3n\033' --drive "socket1=$work/table/card.img,geometry=$geometry" --report=kept.json --map=map-fifo.svg
check_equal "written reports: exit code" 0 "$rc"
check_equal "written reports: nothing on standard error" "" "$err"
check_equal "a replaced report keeps its mode" 600 "$(stat -c %a kept.json)"
expect_in "the replaced report is the new one" '"format": "vata surface test report"' "$(cat kept.json)"
wait "$fifo_reader"
expect_in "the map came through the FIFO" "^<svg" "$(head -c 200 fifo.out)"
check_equal "the FIFO is still a FIFO" fifo "$(stat -c %F map-fifo.svg | sed 's/.*fifo/fifo/')"
loop=$(ls /dev/loop0 /dev/ram0 2>/dev/null | head -1)
if [[ -n $loop ]]; then
  run_vata $'q\n' -c --report="$loop"
  check_equal "block device as a report: exit code" 2 "$rc"
  expect_in "block device as a report: message" "^vata: --report: $loop is a block device; refused$" "$err"
fi
# Without a reader a FIFO report is not waited for: the line says so and the
# test still ends.
run_vata $'3n\033' --drive "socket1=$work/table/card.img,geometry=$geometry" --report=map-fifo.svg
check_equal "FIFO without a reader: exit code" 0 "$rc"
expect_in "FIFO without a reader: message" "^vata: surface test: cannot write map-fifo.svg: No such device or address; the file is left as it was$" "$err"

# As root, device nodes named as reports are written into, never replaced:
# in a private mount namespace, over a /dev of its own.
if [[ $(id -u) == 0 ]] && unshare -m --propagation private true 2>/dev/null; then
  unshare -m --propagation private bash -c '
    mount -t tmpfs tmpfs /dev || exit 99
    mknod -m 666 /dev/null c 1 3 && mknod -m 666 /dev/full c 1 7 && ln -s /proc/self/fd/1 /dev/stdout
    printf "3n\033" | "$0" --drive "socket1=$PWD/card.img,geometry='$geometry'" \
      --report=/dev/full --bad-sectors=/dev/null 2>nodes.err >/dev/null
    first=$?
    printf "3n\033" | "$0" --drive "socket1=$PWD/card.img,geometry='$geometry'" \
      --report=/dev/stdout 2>>nodes.err | cat >nodes.out
    echo "rc=$first ${PIPESTATUS[1]}"
    stat -c "%n %F %t,%T" /dev/null /dev/full' "$vata" >nodes.txt 2>&1
  if grep -q '^rc=' nodes.txt; then
    check_equal "device nodes as reports: exit codes and nodes" "rc=0 0
/dev/null character special file 1,3
/dev/full character special file 1,7" "$(cat nodes.txt)"
    expect_in "the report reached standard output" '"format": "vata surface test report"' "$(cat nodes.out)"
    expect_in "a full device is named" "^vata: surface test: cannot write /dev/full: No space left on device" "$(cat nodes.err)"
  else
    echo "SKIPPED: the device-node cases (no tmpfs could be mounted over /dev)"
  fi
else
  echo "SKIPPED: the device-node cases need root and mount namespaces"
fi

# A report locked by another program while the test runs is refused at the
# end and left as it was, and the line says so.
echo "slow 50 0-63" >slow.txt
printf 'old\n' >late.json
printf '3n\033' >late.keys
"$vata" --drive "socket1=$work/table/card.img,geometry=$geometry,faults=$work/table/slow.txt" \
  --report=late.json <late.keys >late.out 2>late.err &
late=$!
wait_for "grep -q Verifying late.out"
(exec 8>>late.json && flock 8 && exec sleep 30) >/dev/null 2>&1 &
late_locker=$!
wait_for "! flock -n late.json true"
wait "$late"
check_equal "report locked meanwhile: exit code" 0 "$?"
check_equal "report locked meanwhile: the line" \
  "vata: surface test: late.json is locked by another program; the file is left as it was" "$(cat late.err)"
check_equal "report locked meanwhile: as it was" "old" "$(cat late.json)"
kill "$late_locker" 2>/dev/null
cd "$work" || exit 1

finish
