#!/bin/bash
# vata and a virtual machine never share an image: QEMU locks its images with
# open file description locks, vata takes those beside its flock. Whichever
# starts first keeps the image, and a data file never names one QEMU holds.
source "$(dirname "$0")/lib/check.bash" "$@"

if ! command -v qemu-system-x86_64 >/dev/null; then
  if [[ -n ${CI:-} ]]; then
    echo "FAILED: qemu-system-x86_64 is missing (scripts/install-packages installs it)"
    exit 1
  fi
  echo "SKIPPED: qemu-system-x86_64 is not installed"
  exit 0
fi

geometry=4/2/32
head -c 131072 /dev/urandom >shared.img
cp shared.img shared.copy
head -c 131072 /dev/urandom >own.img

# qemu_start: QEMU with the image on its IDE channel, its CPU held (-S), so
# it does nothing but hold the disk open.
qemu_start() {
  qemu-system-x86_64 -nodefaults -display none -machine pc,accel=tcg -S -monitor none \
    -drive "file=$work/shared.img,format=raw,if=ide" >qemu.out 2>&1 &
  qemu=$!
}
inode=$(stat -c %i shared.img)
ofd_lock_on_image() { grep -q "OFDLCK.*:$inode " /proc/locks; }

# 1. QEMU first: vata refuses the image, and refuses it as a data file.
qemu_start
count=$((count + 1))
wait_for ofd_lock_on_image || fail "QEMU did not lock the image ($(cat qemu.out))"
run_vata $'q\n' -c --access=ports --drive "master=$work/shared.img,geometry=$geometry"
check_equal "QEMU first: exit code" 2 "$rc"
check_equal "QEMU first: message" "vata: image $work/shared.img is in use by another program (locked)
" "$err"
run_vata $'read 0 0 1 1 shared.img\necho data @ataerror\nq\n' -c --access=ports \
  --drive "master=$work/own.img,geometry=$geometry"
count=$((count + 1))
grep -q "data 5" <<<"$out" || fail "QEMU first: the data file was not refused"
check_equal "QEMU first: data file message" \
  "vata: data file shared.img is locked by another program; refused
" "$err"
cmp -s shared.img shared.copy || fail "QEMU first: the image was changed"
kill "$qemu"
wait "$qemu" 2>/dev/null

# 2. vata first: QEMU refuses to start with the image.
mkfifo hold.fifo
"$vata" -c --access=ports --drive "master=$work/shared.img,geometry=$geometry" <hold.fifo >/dev/null 2>&1 &
holder=$!
exec 7>hold.fifo
count=$((count + 1))
wait_for ofd_lock_on_image || fail "vata did not take an open file description lock"
timeout 60 qemu-system-x86_64 -nodefaults -display none -machine pc,accel=tcg -S -monitor none \
  -drive "file=$work/shared.img,format=raw,if=ide" >qemu.out 2>&1 </dev/null &
qemu=$!
# QEMU refuses at once; should it run, it is stopped after a while.
count=$((count + 1))
if wait_for "! kill -0 $qemu 2>/dev/null"; then
  wait "$qemu"
  qemu_rc=$?
  [[ $qemu_rc != 0 && $qemu_rc != 124 ]] || fail "vata first: QEMU ended with $qemu_rc"
  grep -q 'lock' qemu.out || fail "vata first: QEMU did not name the lock: $(cat qemu.out)"
else
  fail "vata first: QEMU runs with the image vata holds"
  kill "$qemu"
fi
echo q >&7
exec 7>&-
wait "$holder"
check_equal "vata first: vata ends normally" 0 "$?"

finish
