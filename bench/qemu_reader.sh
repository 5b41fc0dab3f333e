#!/bin/bash
# The read test through a USB reader, timed in a QEMU guest: the built vata's
# --surface-test=read against badblocks -b 512 -c 256 (the same 256 sectors
# a command) on the same reader (QEMU's usb-storage, which takes SCSI block
# commands only) in the same guest, alternating which goes first by round,
# medians of the guest's wall times (coreutils date +%s%N around each run).
# The kernel's SCSI trace counts the READ commands one more vata run sends
# and how many of them move one sector (a clean card should cost none), and
# the same test of sector 0 alone shows what start-up and the end cost.
#
#   bench/qemu_reader.sh [--rounds=N] [--size-mib=N] [--work=DIR] [--source=DIR]
#
# --source builds the vata of another source tree (this one by default).
# Guest tools (date, badblocks) are the host's, copied in with their
# libraries.
set -u
src=$(cd "$(dirname "$0")/.." && pwd)
rounds=5 size_mib=64 work=${TMPDIR:-/tmp}/vata-qemu-reader
for arg in "$@"; do
  case $arg in
    --rounds=*) rounds=${arg#*=} ;;
    --size-mib=*) size_mib=${arg#*=} ;;
    --work=*) work=${arg#*=} ;;
    --source=*) src=$(cd "${arg#*=}" && pwd) || exit 2 ;;
    *) echo "qemu_reader: bad option $arg" >&2; exit 2 ;;
  esac
done
[[ $rounds =~ ^[1-9][0-9]*$ ]] || { echo "qemu_reader: bad --rounds" >&2; exit 2; }
[[ $size_mib =~ ^[1-9][0-9]*$ ]] || { echo "qemu_reader: bad --size-mib" >&2; exit 2; }
say() { echo "qemu_reader: $*" >&2; }
mkdir -p "$work"
work=$(cd "$work" && pwd)

for tool in qemu-system-x86_64 cpio /bin/busybox date badblocks; do
  command -v "$tool" >/dev/null || { say "missing $tool (tests/qemu/install.sh, e2fsprogs)"; exit 1; }
done
bz=$(ls -1 /boot/vmlinuz-* 2>/dev/null | sort -V | tail -n 1)
[ -n "$bz" ] || { say "no kernel in /boot"; exit 1; }
version=$(basename "$bz" | sed 's/^vmlinuz-//')

static=$work/build-static
say "building the static vata in $static"
cmake -S "$src" -B "$static" -G Ninja -DVATA_STATIC=ON -DVATA_TESTS=OFF -DVATA_BENCHMARKS=OFF \
  >"$work/static-build.log" 2>&1 && cmake --build "$static" -j6 --target vata >>"$work/static-build.log" 2>&1 ||
  { tail -n 20 "$work/static-build.log"; say "the static build failed"; exit 1; }
vmlinux=$work/vmlinux-$version
[ -s "$vmlinux" ] || bash "$src/tests/qemu/extract-kernel.sh" "$bz" "$vmlinux" || { say "kernel extraction failed"; exit 1; }

copy_with_libraries() { # ROOT PROGRAM
  local root=$1 program lib
  program=$(command -v "$2")
  mkdir -p "$root/usr/bin"
  cp "$program" "$root/usr/bin/"
  for lib in $(ldd "$program" | grep -o '/[^ ]*'); do
    mkdir -p "$root$(dirname "$lib")"
    cp -L "$lib" "$root$lib"
  done
}

dir=$work/guest
rm -rf "$dir"; mkdir -p "$dir/root/bin" "$dir/root/bench" "$dir/root/lib/modules" "$dir/root/dev" "$dir/root/proc" "$dir/root/sys"
cp /bin/busybox "$static/vata" "$dir/root/bin/"
for tool in date badblocks; do copy_with_libraries "$dir/root" "$tool"; done
: > "$dir/root/bench/modules"
for m in usb-common usbcore xhci-hcd xhci-pci scsi_common scsi_mod crct10dif_common crc64 crct10dif_generic \
         crc-t10dif crc64-rocksoft t10-pi sd_mod sg usb-storage; do
  file=$(find "/lib/modules/$version" -name "$m.ko" | head -n 1)
  [ -n "$file" ] || { say "module $m not found"; exit 1; }
  cp "$file" "$dir/root/lib/modules/"; echo "$m.ko" >> "$dir/root/bench/modules"
done

cat > "$dir/root/init" <<'INIT'
#!/bin/busybox sh
/bin/busybox --install -s /bin
mount -t proc proc /proc; mount -t sysfs sysfs /sys; mount -t devtmpfs devtmpfs /dev
mkdir -p /tmp; mount -t tmpfs tmpfs /tmp
mount -t tracefs tracefs /sys/kernel/tracing 2>/dev/null
stty -F /dev/ttyS1 raw -echo -onlcr 2>/dev/null
export XDG_DATA_HOME=/tmp/xdg HOME=/tmp PATH=/usr/bin:/bin LD_LIBRARY_PATH=/lib/x86_64-linux-gnu
for module in $(cat /bench/modules); do insmod "/lib/modules/$module"; done
tries=0
while [ ! -b /dev/sda ] && [ $tries -lt 300 ]; do sleep 0.1; tries=$((tries + 1)); done
out=/dev/ttyS1
. /bench/jobs.sh
sync
poweroff -f
INIT
chmod 755 "$dir/root/init"
{
  echo "rounds=$rounds"
  cat <<'JOBS'
t() { # NAME SIDE COMMAND...
  local name=$1 side=$2 start end
  shift 2
  start=$(/usr/bin/date +%s%N)
  "$@" >/dev/null 2>/tmp/err.txt
  case $? in
    0) ;;
    *) echo "@@@failed $name $side $(tail -n 3 /tmp/err.txt | tr '\n' ' ')" > $out ;;
  esac
  end=$(/usr/bin/date +%s%N)
  echo "@@@time $name $side $(( (end - start) / 1000 ))" > $out
}
vata_read() { /bin/vata --device=/dev/sda --surface-test=read -q; }
vata_one() { /bin/vata --device=/dev/sda --surface-test=read -q --last-sector=0; }
peer_read() { /usr/bin/badblocks -b 512 -c 256 /dev/sda; }
for round in $(seq 1 $rounds); do
  t one vata vata_one
  if [ $((round % 2)) = 1 ]; then t read vata vata_read; t read peer peer_read
  else t read peer peer_read; t read vata vata_read; fi
done
# One more vata run under the kernel's SCSI trace: its READ commands, and
# those of one sector.
trace=/sys/kernel/tracing
if [ -w $trace/events/scsi/scsi_dispatch_cmd_start/enable ]; then
  echo > $trace/trace
  echo 1 > $trace/events/scsi/scsi_dispatch_cmd_start/enable
  vata_read >/dev/null 2>&1
  echo 0 > $trace/events/scsi/scsi_dispatch_cmd_start/enable
  reads=$(grep -c 'cmnd=(READ_1[06]' $trace/trace)
  ones=$(grep 'cmnd=(READ_1[06]' $trace/trace | grep -c 'txlen=1 ')
  echo "@@@commands $reads $ones" > $out
  echo "@@@ones-at $(grep 'cmnd=(READ_1[06]' $trace/trace | grep 'txlen=1 ' | grep -o 'lba=[0-9]*' | head -n 6 | tr '\n' ' ')" > $out
else
  echo "@@@commands - -" > $out
fi
JOBS
} > "$dir/root/bench/jobs.sh"
(cd "$dir/root" && find . | cpio -o -H newc --quiet) > "$dir/initrd.cpio"
head -c $((size_mib * 1048576)) /dev/zero > "$dir/disk.img"
say "guest running"
timeout 3000 qemu-system-x86_64 -machine pc,accel=tcg -m 512 -nodefaults -nographic -no-reboot \
  -kernel "$vmlinux" -initrd "$dir/initrd.cpio" -append "console=ttyS0 quiet panic=-1" \
  -serial "file:$dir/console.txt" -serial "file:$dir/out.txt" -nic none \
  -drive "file=$dir/disk.img,format=raw,if=none,id=d0" \
  -device qemu-xhci,id=xhci -device usb-storage,bus=xhci.0,drive=d0 > "$dir/qemu.log" 2>&1
tr -d '\r' < "$dir/out.txt" > "$dir/times.txt"
grep '^@@@failed' "$dir/times.txt" | sed 's/^/qemu_reader: /' >&2
median() { sort -n | awk '{ v[NR] = $1 } END { if (NR == 0) print -1; else if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
one=$(awk '$1 == "@@@time" && $2 == "one" { print $4 / 1e6 }' "$dir/times.txt" | median)
vata=$(awk '$1 == "@@@time" && $2 == "read" && $3 == "vata" { print $4 / 1e6 }' "$dir/times.txt" | median)
peer=$(awk '$1 == "@@@time" && $3 == "peer" { print $4 / 1e6 }' "$dir/times.txt" | median)
read -r _ reads ones < <(grep '^@@@commands' "$dir/times.txt") || { reads=- ones=-; }
echo
echo "QEMU guest (TCG, Linux $version), usb-storage reader, ${size_mib} MiB clean card,"
echo "medians of $rounds rounds, alternating which side goes first"
echo
echo "| Job | vata | peer | peer time | ratio | READ commands | of one sector |"
echo "|---|---|---|---|---|---|---|"
if [ "$vata" = -1 ] || [ "$peer" = -1 ]; then
  echo "| --surface-test=read | not run | badblocks -b 512 -c 256 | | | | |"
else
  ratio=$(awk -v a="$vata" -v b="$peer" 'BEGIN { printf "%.2fx", a / b }')
  echo "| --surface-test=read | $vata s | badblocks -b 512 -c 256 | $peer s | $ratio | $reads | $ones |"
fi
echo "| the same over sector 0 alone (start-up and end) | $one s | | | | | |"
grep -E '^@@@ones-at' "$dir/times.txt" | sed 's/^@@@ones-at/qemu_reader: the first one-sector READ commands at/' >&2
rm -f "$dir/disk.img"
