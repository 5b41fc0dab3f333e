#!/bin/bash
# The pass-through jobs a user runs, timed in QEMU guests, the built vata
# against the program a user would otherwise reach for, on the same disk,
# with the same batch, in one guest boot per disk model, controller, kernel
# transfer mode and disk size:
#
#   surface-read    --surface-test=read --batch=B against badblocks -b 512 -c B
#   surface-write   --surface-test=write --destroy-data --batch=B against
#                   badblocks -w -b 512 -c B (both write AAh, 55h, FFh and 00h
#                   and read each back)
#   copy            --backup=FILE (the whole disk) against
#                   dd bs=1M iflag=direct to a file (disks up to 128 MiB: the
#                   copy lives in the guest's memory)
#   rm              "id", "sm 16", then "loop N" and "rm 0 0 1 64 FILE" over
#                   the whole disk, against dd bs=32k iflag=direct (ide-hd
#                   disks with a CHS geometry, 64 MiB: libata refuses READ
#                   MULTIPLE on ide-cf, whose IDENTIFY word 59 is 0)
#
# Controllers: piix (libata's ata_piix) and ahci (an ICH9 AHCI controller,
# libata's ahci); modes: dma (the kernel's default) and pio (libata.dma=0,
# so the kernel and the pass-through move data by PIO commands). Every round
# runs each job's two sides one after the other, which goes first
# alternating by round; the table shows medians of the guest's wall times
# (coreutils date +%s%N around each run) and beside them the median count of
# the ATA commands each side's run made the disk execute, counted by QEMU
# itself (its ide_bus_exec_cmd trace event, the kernel's own commands for a
# peer's reads included). A run is told from the next by a marker between
# them (vata -e sense, one REQUEST SENSE and the commands vata's start-up
# sends, which the guest counts once at boot and takes off). Copies are
# compared with the disk once. Guest tools (dd, date, badblocks) are the
# host's, copied in with their libraries.
#
#   bench/qemu_jobs.sh [--rounds=5] [--models=ide-hd,ide-cf]
#                      [--controllers=piix,ahci] [--modes=dma,pio]
#                      [--sizes=64M,1G] [--jobs=surface-read,surface-write,copy,rm]
#                      [--batch=256] [--cpus=LIST] [--work=DIR] [--source=DIR]
#
# --cpus pins each guest (taskset): with two guests at a time (VATA_QEMU_JOBS,
# at most 2) the first runs on the list's first processor, the second on its
# second. --source builds the vata of another source tree (this one by
# default). The table's rows follow as each guest ends; a row's "met" says
# whether the ratio is within the job's aim.
set -u
src=$(cd "$(dirname "$0")/.." && pwd)
rounds=5 models=ide-hd,ide-cf controllers=piix,ahci modes=dma,pio sizes=64M,1G
jobs=surface-read,surface-write,copy,rm batch=256 cpus="" work=${TMPDIR:-/tmp}/vata-qemu-bench
for arg in "$@"; do
  case $arg in
    --rounds=*) rounds=${arg#*=} ;;
    --models=*) models=${arg#*=} ;;
    --controllers=*) controllers=${arg#*=} ;;
    --modes=*) modes=${arg#*=} ;;
    --sizes=*) sizes=${arg#*=} ;;
    --jobs=*) jobs=${arg#*=} ;;
    --batch=*) batch=${arg#*=} ;;
    --cpus=*) cpus=${arg#*=} ;;
    --work=*) work=${arg#*=} ;;
    --source=*) src=$(cd "${arg#*=}" && pwd) || exit 2 ;;
    *) echo "qemu_jobs: bad option $arg" >&2; exit 2 ;;
  esac
done
[[ $rounds =~ ^[1-9][0-9]*$ ]] || { echo "qemu_jobs: bad --rounds" >&2; exit 2; }
[[ $batch =~ ^[1-9][0-9]*$ ]] || { echo "qemu_jobs: bad --batch" >&2; exit 2; }
say() { echo "qemu_jobs: $*" >&2; }
parallel=${VATA_QEMU_JOBS:-2}
[ "$parallel" -ge 1 ] 2>/dev/null || parallel=1
[ "$parallel" -gt 2 ] && parallel=2
mkdir -p "$work"
work=$(cd "$work" && pwd)

for tool in qemu-system-x86_64 cpio /bin/busybox dd date badblocks python3; do
  command -v "$tool" >/dev/null || { say "missing $tool (tests/qemu/install.sh, e2fsprogs)"; exit 1; }
done
bz=$(ls -1 /boot/vmlinuz-* 2>/dev/null | sort -V | tail -n 1)
[ -n "$bz" ] || { say "no kernel in /boot"; exit 1; }
version=$(basename "$bz" | sed 's/^vmlinuz-//')

static=$work/build-static
say "building the static vata of $src in $static"
cmake -S "$src" -B "$static" -G Ninja -DVATA_STATIC=ON -DVATA_TESTS=OFF -DVATA_BENCHMARKS=OFF \
  >"$work/static-build.log" 2>&1 && cmake --build "$static" -j3 --target vata >>"$work/static-build.log" 2>&1 ||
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

# Every sector holds its LBA, so a copy in the wrong order shows.
make_disk() { # IMAGE SECTORS
  python3 - "$1" "$2" <<'PY'
import sys
line = bytearray(b"." * 512)
with open(sys.argv[1], "wb") as f:
    chunk = bytearray()
    for lba in range(int(sys.argv[2])):
        head = b"LBA %010d " % lba
        line[:len(head)] = head
        chunk += line
        if len(chunk) >= 1 << 22:
            f.write(chunk)
            chunk = bytearray()
    f.write(chunk)
PY
}

guest_init() {
  cat <<'INIT'
#!/bin/busybox sh
/bin/busybox --install -s /bin
mount -t proc proc /proc; mount -t sysfs sysfs /sys; mount -t devtmpfs devtmpfs /dev
mkdir -p /tmp; mount -t tmpfs -o size=300m tmpfs /tmp
stty -F /dev/ttyS1 raw -echo -onlcr 2>/dev/null
export XDG_DATA_HOME=/tmp/xdg HOME=/tmp PATH=/usr/bin:/bin LD_LIBRARY_PATH=/lib/x86_64-linux-gnu
while read -r module args; do insmod "/lib/modules/$module" $args; done < /bench/modules
tries=0
while [ ! -b /dev/sda ] && [ $tries -lt 150 ]; do sleep 0.1; tries=$((tries + 1)); done
out=/dev/ttyS1
echo "@@@mode $(cat /sys/class/ata_device/*/xfer_mode 2>/dev/null | tr '\n' ' ')" > $out
. /bench/jobs.sh
sync
echo "@@@done" > $out
poweroff -f
INIT
}

# The jobs, sourced by the guest: each side is a shell command; "t NAME
# SIDE CMD" prints "@@@time NAME SIDE MICROSECONDS" and leaves a marker.
guest_jobs() { # SECTORS CHS(yes/no) JOBS MODEL
  cat <<JOBS
rounds=$rounds sectors=$1 chs=$2 jobs=",$3," batch=$batch model=$4
JOBS
  cat <<'JOBS'
marker() { /bin/vata --device=/dev/sda -q -e sense >/dev/null 2>&1; }
t() { # NAME SIDE COMMAND...
  local name=$1 side=$2 start end
  shift 2
  marker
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
# The markers' own commands: two markers with nothing between (and nothing
# between the second and the first run's marker either).
marker; marker
echo "@@@calibrated" > $out
has() { case $jobs in *",$1,"*) return 0 ;; esac; return 1; }
blocks=$((sectors / 64))
printf 'id\nsm 16\nloop %s\nrm 0 0 1 64 /tmp/vata.bin\nq\n' $blocks > /tmp/rm.in
vata_read() { /bin/vata --device=/dev/sda -q --surface-test=read --batch=$batch; }
peer_read() { /usr/bin/badblocks -b 512 -c $batch /dev/sda; }
vata_write() { /bin/vata --device=/dev/sda -q --surface-test=write --destroy-data --batch=$batch; }
peer_write() { /usr/bin/badblocks -w -b 512 -c $batch /dev/sda; }
vata_copy() { rm -f /tmp/vata.bin; /bin/vata --device=/dev/sda -q --backup=/tmp/vata.bin; }
peer_copy() { rm -f /tmp/dd.bin; /usr/bin/dd if=/dev/sda of=/tmp/dd.bin bs=1M iflag=direct status=none; }
vata_rm() { rm -f /tmp/vata.bin; /bin/vata --device=/dev/sda -q -c < /tmp/rm.in > /tmp/rm.out 2>&1; }
peer_rm() { rm -f /tmp/dd.bin; /usr/bin/dd if=/dev/sda of=/tmp/dd.bin bs=32k iflag=direct status=none; }
pair() { # ROUND NAME VATA PEER
  if [ $(($1 % 2)) = 1 ]; then t "$2" vata $3; t "$2" peer $4; else t "$2" peer $4; t "$2" vata $3; fi
}
compare() { # NAME
  if cmp -s /tmp/vata.bin /tmp/dd.bin; then
    echo "@@@same $1" > $out
  else
    echo "@@@different $1 $( (tail -n 2 /tmp/rm.out 2>/dev/null; ls -l /tmp/vata.bin) | tr '\r\n' '  ' | cut -c1-300)" > $out
  fi
  rm -f /tmp/vata.bin /tmp/dd.bin
}
for round in $(seq 1 $rounds); do
  has surface-read && pair $round surface-read vata_read peer_read
  if has copy && [ $sectors -le 262144 ]; then
    pair $round copy vata_copy peer_copy
    [ $round = 1 ] && compare copy
    rm -f /tmp/vata.bin /tmp/dd.bin
  fi
  # libata refuses READ MULTIPLE on a card whose IDENTIFY word 59 is 0 (ide-cf).
  if has rm && [ $chs = yes ] && [ $model != ide-cf ]; then
    pair $round rm vata_rm peer_rm
    [ $round = 1 ] && compare rm
    rm -f /tmp/vata.bin /tmp/dd.bin
  fi
  # Last: it overwrites the disk the copies are compared with.
  has surface-write && pair $round surface-write vata_write peer_write
done
marker
JOBS
}

median() { sort -n | awk '{ v[NR] = $1 } END { if (NR == 0) print -1; else if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# The commands between markers, from QEMU's trace: each marker is the one
# REQUEST SENSE (03h) the guest's "vata -e sense" sends; what lies between
# two markers with no run between them (the calibration at boot) is the
# markers' own share, taken off every run.
count_runs() { # TRACE TIMES -> "NAME SIDE COMMANDS" per run, in order
  python3 - "$1" "$2" <<'PY'
import re, sys
codes = [int(m.group(1), 16) for line in open(sys.argv[1], errors="replace")
         for m in [re.search(r"ide_bus_exec_cmd.*cmd 0x([0-9a-fA-F]+)", line)] if m]
marks = [i for i, c in enumerate(codes) if c == 0x03]
gaps = [marks[i + 1] - marks[i] - 1 for i in range(len(marks) - 1)]
runs = [l.split()[1:3] for l in open(sys.argv[2]) if l.startswith("@@@time ")]
if len(gaps) < 2 + len(runs):
    sys.exit(0)
own = min(gaps[0], gaps[1])  # the calibration: markers with no run between
for (name, side), gap in zip(runs, gaps[2:]):
    print(name, side, gap - own)
PY
}

aim_of() { # JOB MODE
  case $1 in
    surface-read) echo 1.0 ;;
    surface-write) echo 1.1 ;;
    copy) echo 1.2 ;;
    rm) [ "$2" = pio ] && echo 1.1 || echo "-" ;;
  esac
}
peer_of() {
  case $1 in
    surface-read) echo "badblocks -b 512 -c $batch" ;;
    surface-write) echo "badblocks -w -b 512 -c $batch" ;;
    copy) echo "dd bs=1M iflag=direct" ;;
    rm) echo "dd bs=32k iflag=direct" ;;
  esac
}
vata_of() {
  case $1 in
    surface-read) echo "--surface-test=read --batch=$batch" ;;
    surface-write) echo "--surface-test=write --batch=$batch" ;;
    copy) echo "--backup" ;;
    rm) echo "sm 16, rm 0 0 1 64 loop" ;;
  esac
}

run_guest() { # SLOT MODEL CONTROLLER MODE SIZE
  local slot=$1 model=$2 host=$3 mode=$4 size=$5
  local name=$model-$host-$mode-$size dir=$work/$model-$host-$mode-$size
  local bytes sectors chs=no geometry="" m file pin=()
  case $size in
    *M) bytes=$(( ${size%M} * 1024 * 1024 )) ;;
    *G) bytes=$(( ${size%G} * 1024 * 1024 * 1024 )) ;;
    *) say "bad size $size"; return 1 ;;
  esac
  sectors=$((bytes / 512))
  # 64 MiB has a CHS geometry the interpreter's rm loop walks exactly.
  if [ "$bytes" = $((256 * 16 * 32 * 512)) ]; then chs=yes geometry=",cyls=256,heads=16,secs=32"; fi
  rm -rf "$dir"; mkdir -p "$dir/root/bin" "$dir/root/bench" "$dir/root/lib/modules" "$dir/root/dev" "$dir/root/proc" "$dir/root/sys"
  cp /bin/busybox "$static/vata" "$dir/root/bin/"
  for tool in dd date badblocks; do copy_with_libraries "$dir/root" "$tool"; done
  : > "$dir/root/bench/modules"
  local controller_modules="ata_piix"
  [ "$host" = ahci ] && controller_modules="libahci ahci"
  for m in scsi_common scsi_mod libata $controller_modules crct10dif_common crc64 crct10dif_generic crc-t10dif crc64-rocksoft t10-pi sd_mod sg; do
    file=$(find "/lib/modules/$version" -name "$m.ko" | head -n 1)
    [ -n "$file" ] || { say "module $m not found"; return 1; }
    cp "$file" "$dir/root/lib/modules/"
    if [ "$m" = libata ] && [ "$mode" = pio ]; then echo "$m.ko dma=0"; else echo "$m.ko"; fi >> "$dir/root/bench/modules"
  done
  guest_init > "$dir/root/init"; chmod 755 "$dir/root/init"
  guest_jobs "$sectors" "$chs" "$jobs" "$model" > "$dir/root/bench/jobs.sh"
  (cd "$dir/root" && find . | cpio -o -H newc --quiet) > "$dir/initrd.cpio"
  make_disk "$dir/disk.img" "$sectors"
  local device
  if [ "$host" = ahci ]; then
    device=(-device ich9-ahci,id=ahci -device "$model,drive=d0,bus=ahci.0$geometry")
  else
    device=(-device "$model,drive=d0,bus=ide.0,unit=0$geometry")
  fi
  if [ -n "$cpus" ]; then
    local list
    IFS=, read -ra list <<< "$cpus"
    pin=(taskset -c "${list[$((slot % ${#list[@]}))]}")
  fi
  say "$name: guest running${pin[*]:+ (${pin[*]})}"
  local started=$SECONDS
  timeout 5400 "${pin[@]}" qemu-system-x86_64 -machine pc,accel=tcg -m 512 -nodefaults -nographic -no-reboot \
    -kernel "$vmlinux" -initrd "$dir/initrd.cpio" -append "console=ttyS0 quiet panic=-1" \
    -serial "file:$dir/console.txt" -serial "file:$dir/out.txt" -nic none \
    -trace "ide_bus_exec_cmd" -D "$dir/trace.txt" \
    -drive "file=$dir/disk.img,format=raw,if=none,id=d0" "${device[@]}" > "$dir/qemu.log" 2>&1
  tr -d '\r' < "$dir/out.txt" > "$dir/times.txt"
  say "$name: guest ran $((SECONDS - started)) s; $(grep '^@@@mode' "$dir/times.txt")"
  grep -q '^@@@done' "$dir/times.txt" || say "$name: the guest did not finish (see $dir/console.txt)"
  grep -E '^@@@(failed|different)' "$dir/times.txt" | sed "s/^/qemu_jobs: $name: /" >&2
  count_runs "$dir/trace.txt" "$dir/times.txt" > "$dir/commands.txt"
  local job vata peer vc pc ratio aim met wrong
  for job in ${jobs//,/ }; do
    vata=$(awk -v j="$job" '$1 == "@@@time" && $2 == j && $3 == "vata" { print $4 / 1e6 }' "$dir/times.txt" | median)
    peer=$(awk -v j="$job" '$1 == "@@@time" && $2 == j && $3 == "peer" { print $4 / 1e6 }' "$dir/times.txt" | median)
    [ "$vata" = -1 ] || [ "$peer" = -1 ] && continue
    vc=$(awk -v j="$job" '$1 == j && $2 == "vata" { print $3 }' "$dir/commands.txt" | median)
    pc=$(awk -v j="$job" '$1 == j && $2 == "peer" { print $3 }' "$dir/commands.txt" | median)
    ratio=$(awk -v a="$vata" -v b="$peer" 'BEGIN { printf "%.2f", a / b }')
    aim=$(aim_of "$job" "$mode")
    if [ "$aim" = - ]; then
      met="(reference)"
    else
      met=$(awk -v r="$ratio" -v a="$aim" 'BEGIN { print (r <= a) ? "met" : "not met" }')
      aim="<= ${aim}x"
    fi
    wrong=""
    if grep -q "^@@@different $job" "$dir/times.txt"; then
      wrong=" COPY DIFFERS"
      met="(no figure: the copy differs)"
    elif grep -q "^@@@failed $job" "$dir/times.txt"; then
      wrong=" A RUN FAILED"
      met="(no figure: a run failed)"
    fi
    echo "| $size | $model | $host | $mode | $(vata_of "$job") | $vata s | $vc | $(peer_of "$job") | $peer s | $pc | ${ratio}x | $aim $met |$wrong"
  done > "$dir/rows.txt"
  rm -f "$dir/disk.img"
}

echo
echo "QEMU guests (TCG, Linux $version), medians of $rounds rounds, alternating which side goes first,"
echo "batch $batch, load average at the start: $(cut -d' ' -f1-3 /proc/loadavg)${cpus:+, pinned to processors $cpus}"
echo
echo "| Size | Model | Controller | Kernel | vata | vata time | vata commands | peer | peer time | peer commands | ratio | aim |"
echo "|---|---|---|---|---|---|---|---|---|---|---|---|"
configs=()
IFS=, read -ra size_list <<< "$sizes"
IFS=, read -ra host_list <<< "$controllers"
IFS=, read -ra mode_list <<< "$modes"
IFS=, read -ra model_list <<< "$models"
for size in "${size_list[@]}"; do
  for host in "${host_list[@]}"; do
    for mode in "${mode_list[@]}"; do
      for model in "${model_list[@]}"; do configs+=("$model $host $mode $size"); done
    done
  done
done
i=0
while [ $i -lt ${#configs[@]} ]; do
  pids=() dirs=()
  for ((slot = 0; slot < parallel && i < ${#configs[@]}; slot++, i++)); do
    # shellcheck disable=SC2086
    set -- ${configs[$i]}
    run_guest "$slot" "$@" &
    pids+=($!) dirs+=("$work/$1-$2-$3-$4")
  done
  wait "${pids[@]}"
  for d in "${dirs[@]}"; do cat "$d/rows.txt" 2>/dev/null; done
done
echo
echo "load average at the end: $(cut -d' ' -f1-3 /proc/loadavg)"
