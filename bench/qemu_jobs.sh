#!/bin/bash
# The pass-through jobs a user runs, timed in a QEMU guest whose kernel runs
# the disk on DMA (libata on the PIIX controller), the built vata against
# the program a user would otherwise reach for, on the same disk, in one
# guest boot per device model:
#
#   rdma loop to a file   "loop N" and "rdma 0 0 1 64 FILE" (the whole disk)
#                         against dd if=/dev/sda bs=32k iflag=direct
#   read loop to a file   the same with read (PIO data-in), over the first
#                         8 MiB, against dd of those 8 MiB: for reference
#   surface test, read    --surface-test=read (default batch) against
#                         badblocks -b 512 -c 64, and the same with --batch=64
#   surface test, verify  --surface-test=verify (default batch) against
#                         --surface-test=verify --batch=1
#
# The surface jobs need a vata with --surface-test; without it they are
# listed as not run. Every round runs each job's two sides one after the
# other, which goes first alternating by round; the table shows medians of
# the guest's wall times (coreutils date +%s%N around each run). The copies
# are compared with the disk once. Guest tools (dd, date, badblocks) are the
# host's, copied in with their libraries.
#
#   bench/qemu_jobs.sh [--rounds=N] [--models=ide-cf,ide-hd] [--work=DIR]
#                      [--source=DIR]
#
# --source builds the vata of another source tree (this one by default).
set -u
src=$(cd "$(dirname "$0")/.." && pwd)
rounds=3 models=ide-cf,ide-hd work=${TMPDIR:-/tmp}/vata-qemu-bench
for arg in "$@"; do
  case $arg in
    --rounds=*) rounds=${arg#*=} ;;
    --models=*) models=${arg#*=} ;;
    --work=*) work=${arg#*=} ;;
    --source=*) src=$(cd "${arg#*=}" && pwd) || exit 2 ;;
    *) echo "qemu_jobs: bad option $arg" >&2; exit 2 ;;
  esac
done
[[ $rounds =~ ^[1-9][0-9]*$ ]] || { echo "qemu_jobs: bad --rounds" >&2; exit 2; }
say() { echo "qemu_jobs: $*" >&2; }
mkdir -p "$work"
work=$(cd "$work" && pwd)

for tool in qemu-system-x86_64 cpio /bin/busybox dd date badblocks; do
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
surface=no
"$static/vata" --help 2>/dev/null | grep -q -- '--surface-test' && surface=yes

# 64 MiB: 256 cylinders, 16 heads, 32 sectors, so 2048 commands of 64
# sectors cover the disk exactly.
cyls=256 heads=16 secs=32
sectors=$((cyls * heads * secs))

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

# Every sector holds its LBA, so a copy in the wrong order shows.
make_disk() { # IMAGE
  python3 - "$1" "$sectors" <<'PY'
import sys
with open(sys.argv[1], "wb") as f:
    for lba in range(int(sys.argv[2])):
        f.write((b"LBA %010d " % lba).ljust(512, b"."))
PY
}

guest_init() {
  cat <<'INIT'
#!/bin/busybox sh
/bin/busybox --install -s /bin
mount -t proc proc /proc; mount -t sysfs sysfs /sys; mount -t devtmpfs devtmpfs /dev
mkdir -p /tmp; mount -t tmpfs -o size=200m tmpfs /tmp
stty -F /dev/ttyS1 raw -echo -onlcr 2>/dev/null
export XDG_DATA_HOME=/tmp/xdg HOME=/tmp PATH=/usr/bin:/bin LD_LIBRARY_PATH=/lib/x86_64-linux-gnu
for module in $(cat /bench/modules); do insmod "/lib/modules/$module"; done
tries=0
while [ ! -b /dev/sda ] && [ $tries -lt 150 ]; do sleep 0.1; tries=$((tries + 1)); done
out=/dev/ttyS1
echo "@@@dma transfer mode: $(cat /sys/class/ata_device/*/xfer_mode 2>/dev/null | tr '\n' ' ')" > $out
. /bench/jobs.sh
sync
poweroff -f
INIT
}

# The jobs, sourced by the guest: each side is a shell command; "time NAME
# SIDE CMD" prints "@@@time NAME SIDE SECONDS".
guest_jobs() {
  cat <<JOBS
rounds=$rounds surface=$surface sectors=$sectors
JOBS
  cat <<'JOBS'
t() { # NAME SIDE COMMAND...
  local name=$1 side=$2 start end
  shift 2
  start=$(/usr/bin/date +%s%N)
  "$@" >/dev/null 2>/tmp/err.txt
  # 20 is the surface test's "no defective sector".
  case $? in
    0|20) ;;
    *) echo "@@@failed $name $side $(tail -n 3 /tmp/err.txt | tr '\n' ' ')" > $out ;;
  esac
  end=$(/usr/bin/date +%s%N)
  echo "@@@time $name $side $(( (end - start) / 1000 ))" > $out
}
blocks=$((sectors / 64))
printf 'id\nloop %s\nrdma 0 0 1 64 /tmp/vata.bin\nq\n' $blocks > /tmp/rdma.in
printf 'id\nloop 256\nread 0 0 1 64 /tmp/vata.bin\nq\n' > /tmp/read.in
vata_rdma() { /bin/vata --device=/dev/sda -c < /tmp/rdma.in; }
vata_read() { /bin/vata --device=/dev/sda -c < /tmp/read.in; }
dd_all() { /usr/bin/dd if=/dev/sda of=/tmp/dd.bin bs=32k iflag=direct status=none; }
dd_8m() { /usr/bin/dd if=/dev/sda of=/tmp/dd.bin bs=32k count=256 iflag=direct status=none; }
pair() { # ROUND NAME VATA PEER
  if [ $(($1 % 2)) = 1 ]; then t "$2" vata $3; t "$2" peer $4; else t "$2" peer $4; t "$2" vata $3; fi
}
for round in $(seq 1 $rounds); do
  rm -f /tmp/vata.bin /tmp/dd.bin
  pair $round rdma vata_rdma dd_all
  if [ $round = 1 ]; then
    cmp -s /tmp/vata.bin /tmp/dd.bin && echo "@@@same rdma" > $out || echo "@@@different rdma" > $out
  fi
  rm -f /tmp/vata.bin /tmp/dd.bin
  pair $round read vata_read dd_8m
  if [ $round = 1 ]; then
    cmp -s /tmp/vata.bin /tmp/dd.bin && echo "@@@same read" > $out || echo "@@@different read" > $out
  fi
  rm -f /tmp/vata.bin /tmp/dd.bin
  if [ $surface = yes ]; then
    pair $round surface-read "/bin/vata --device=/dev/sda --surface-test=read" \
      "/usr/bin/badblocks -b 512 -c 64 /dev/sda"
    pair $round surface-read-64 "/bin/vata --device=/dev/sda --surface-test=read --batch=64" \
      "/usr/bin/badblocks -b 512 -c 64 /dev/sda"
    pair $round surface-verify "/bin/vata --device=/dev/sda --surface-test=verify" \
      "/bin/vata --device=/dev/sda --surface-test=verify --batch=1"
  fi
done
JOBS
}

median() { sort -n | awk '{ v[NR] = $1 } END { if (NR == 0) print -1; else if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

echo
echo "QEMU guests (TCG, Linux $version, libata on PIIX, the kernel on DMA), 64 MiB disk"
echo "$cyls/$heads/$secs, medians of $rounds rounds, alternating which side goes first"
echo
echo "| Model | Job | vata | peer | peer time | ratio | aim |"
echo "|---|---|---|---|---|---|---|"
IFS=, read -ra model_list <<< "$models"
for model in "${model_list[@]}"; do
  dir=$work/$model
  rm -rf "$dir"; mkdir -p "$dir/root/bin" "$dir/root/bench" "$dir/root/lib/modules" "$dir/root/dev" "$dir/root/proc" "$dir/root/sys"
  cp /bin/busybox "$static/vata" "$dir/root/bin/"
  for tool in dd date badblocks; do copy_with_libraries "$dir/root" "$tool"; done
  : > "$dir/root/bench/modules"
  for m in scsi_common scsi_mod libata ata_piix crct10dif_common crc64 crct10dif_generic crc-t10dif crc64-rocksoft t10-pi sd_mod sg; do
    file=$(find "/lib/modules/$version" -name "$m.ko" | head -n 1)
    [ -n "$file" ] || { say "module $m not found"; exit 1; }
    cp "$file" "$dir/root/lib/modules/"; echo "$m.ko" >> "$dir/root/bench/modules"
  done
  guest_init > "$dir/root/init"; chmod 755 "$dir/root/init"
  guest_jobs > "$dir/root/bench/jobs.sh"
  (cd "$dir/root" && find . | cpio -o -H newc --quiet) > "$dir/initrd.cpio"
  make_disk "$dir/disk.img"
  say "$model: guest running"
  timeout 3000 qemu-system-x86_64 -machine pc,accel=tcg -m 512 -nodefaults -nographic -no-reboot \
    -kernel "$vmlinux" -initrd "$dir/initrd.cpio" -append "console=ttyS0 quiet panic=-1" \
    -serial "file:$dir/console.txt" -serial "file:$dir/out.txt" -nic none \
    -drive "file=$dir/disk.img,format=raw,if=none,id=d0" \
    -device "$model,drive=d0,bus=ide.0,unit=0,cyls=$cyls,heads=$heads,secs=$secs" > "$dir/qemu.log" 2>&1
  tr -d '\r' < "$dir/out.txt" > "$dir/times.txt"
  grep -E '^@@@(failed|different|dma)' "$dir/times.txt" | sed "s/^/qemu_jobs: $model: /" >&2
  for job in rdma read surface-read surface-read-64 surface-verify; do
    vata=$(awk -v j="$job" '$1 == "@@@time" && $2 == j && $3 == "vata" { print $4 / 1e6 }' "$dir/times.txt" | median)
    peer=$(awk -v j="$job" '$1 == "@@@time" && $2 == j && $3 == "peer" { print $4 / 1e6 }' "$dir/times.txt" | median)
    case $job in
      rdma) what="rdma loop to a file" peer_name="dd bs=32k iflag=direct" aim="<= 1.3x" ;;
      read) what="read (PIO) loop, 8 MiB" peer_name="dd bs=32k iflag=direct" aim="(reference)" ;;
      surface-read) what="--surface-test=read" peer_name="badblocks -b 512 -c 64" aim="<= 1.3x" ;;
      surface-read-64) what="--surface-test=read --batch=64" peer_name="badblocks -b 512 -c 64" aim="(reference)" ;;
      surface-verify) what="--surface-test=verify" peer_name="the same with --batch=1" aim="<= 0.05x" ;;
    esac
    if [ "$vata" = -1 ] || [ "$peer" = -1 ]; then
      echo "| $model | $what | not run | $peer_name | | | $aim |"
    else
      ratio=$(awk -v a="$vata" -v b="$peer" 'BEGIN { printf "%.2fx", a / b }')
      wrong=""
      grep -q "^@@@different $job" "$dir/times.txt" && wrong=" COPY DIFFERS"
      echo "| $model | $what | $vata s | $peer_name | $peer s | $ratio | $aim |$wrong"
    fi
  done
  rm -f "$dir/disk.img"
done
