#!/bin/bash
# run.sh SOURCE_DIR WORK_DIR [SUITE...]
#
# Checks the tool against QEMU's IDE device models: boots Debian's kernel
# under QEMU with a busybox initramfs holding a statically linked vata and
# the guest cases of tests/qemu/cases, the disk a raw image file attached to
# the PC's PIIX IDE controller (1F0h/3F6h). The guest loads no driver, so the
# tool drives the controller itself through --ports=host. The host then
# compares each case's output with the expectations written beside it and
# inspects the image files.
#
# Suites (tests/qemu/suites/NAME.conf): which devices sit on the channel.
# A suite with HOST= (piix, ahci, usb) instead has the guest load libata or
# usb-storage, and vata reaches the disk through the kernel's ATA
# pass-through with --device, the master's node (the guest finds each disk
# by its serial number; see cases/lib.sh).
# Suites run side by side, as many guests at a time as there are cores for
# this process (nproc; VATA_QEMU_JOBS sets another number).
# WORK_DIR keeps the static build (unless VATA_STATIC_PROGRAM names one), the extracted kernel and every guest's
# output. Exit code 0 when every case passed, 1 when one failed or the check
# could not run where it must (as root, or under CI), 0 with a SKIPPED line
# where it cannot run (no root to install QEMU).
set -u
src=$(cd "$1" && pwd)
work=$(mkdir -p "$2" && cd "$2" && pwd)
shift 2
here=$src/tests/qemu
suites=("$@")
[ ${#suites[@]} -gt 0 ] || suites=(hd cf hd2 pt-hd pt-cf pt-hd2 pt-ahci pt-usb pt-mounted pt-pio pt-removal
  cf16g pt-cf16g hd16g hd200g pt-hd200g pt-ahci200g pt-bad readers)

say() { echo "qemu check: $*"; }
cannot_run() {
  if [ "$(id -u)" = 0 ] || [ -n "${CI:-}" ]; then
    say "FAILED: $*"
    exit 1
  fi
  say "SKIPPED: $* (needs root to install; run as root to check)"
  exit 0
}

# --- what the check needs ---------------------------------------------------
kernel_image() { ls -1 /boot/vmlinuz-* 2>/dev/null | sort -V | tail -n 1; }
have_all() {
  command -v qemu-system-x86_64 >/dev/null && command -v cpio >/dev/null &&
    command -v sfdisk >/dev/null && [ -x /bin/busybox ] &&
    file_is_static /bin/busybox && [ -n "$(kernel_image)" ]
}
file_is_static() { [ -f "$1" ] && ! readelf -l "$1" 2>/dev/null | grep -q 'program interpreter'; }
has_ide_cf() { qemu-system-x86_64 -device help 2>/dev/null | grep -q '"ide-cf"'; }

if ! have_all || ! has_ide_cf; then
  [ "$(id -u)" = 0 ] && bash "$here/install.sh"
fi
have_all || cannot_run "QEMU, busybox-static, cpio, fdisk or linux-image-amd64 missing"

# --- the static vata --------------------------------------------------------
# VATA_STATIC_PROGRAM names one already built (the test build's vata_static,
# linked from the objects the tests ran); without it the check builds one.
static_vata=${VATA_STATIC_PROGRAM:-}
if [ -z "$static_vata" ]; then
  static=$work/build-static
  say "building the static vata in $static"
  if ! { cmake -S "$src" -B "$static" -G Ninja -DVATA_STATIC=ON -DVATA_TESTS=OFF -DVATA_BENCHMARKS=OFF >"$work/static-build.log" 2>&1 &&
         cmake --build "$static" -j "$(n=$(nproc); [ "$n" -gt 6 ] && echo 6 || echo "$n")" --target vata >>"$work/static-build.log" 2>&1; }; then
    tail -n 30 "$work/static-build.log"
    say "FAILED: the static build failed"
    exit 1
  fi
  static_vata=$static/vata
fi
file_is_static "$static_vata" || { say "FAILED: $static_vata is not statically linked"; exit 1; }

# --- the kernel, extracted once ---------------------------------------------
bz=$(kernel_image)
vmlinux=$work/vmlinux-$(basename "$bz" | sed 's/^vmlinuz-//')
if [ ! -s "$vmlinux" ]; then
  say "extracting the kernel from $bz"
  bash "$here/extract-kernel.sh" "$bz" "$vmlinux" || { say "FAILED: kernel extraction"; exit 1; }
fi

accel=tcg
# /dev/kvm may be there without running a stock kernel; software emulation
# is the one that works everywhere, and VATA_QEMU_ACCEL=kvm asks for KVM.
[ "${VATA_QEMU_ACCEL:-}" = kvm ] && [ -w /dev/kvm ] && accel=kvm

passed=0 failed=0 skipped=0
# shellcheck source=tests/qemu/expect-lib.sh
. "$here/expect-lib.sh"
fail() { say "FAIL $suite/$name: $*"; case_ok=0; }

# Cuts one case's part out of a port's capture.
case_part() { # FILE NAME
  awk -v name="$2" '$0 == "@@@case " name { on = 1; next } $0 == "@@@end " name { on = 0 } on' "$1" | tr -d '\000'
}

# A zero-filled image with its blocks allocated, so that no write waits for
# the host to allocate one.
# SPARSE=yes (a suite's) makes them sparse instead, for a large disk whose
# sectors are only verified.
make_image() {
  if [ "${SPARSE:-}" = yes ]; then rm -f "$1" && truncate -s "$2" "$1"; else head -c "$2" /dev/zero > "$1"; fi
}

# The kernel modules a pass-through guest loads, in load order.
kernel_version() { basename "$(kernel_image)" | sed 's/^vmlinuz-//'; }
modules_for() { # HOST
  local scsi="scsi_common scsi_mod" disk="crct10dif_common crc64 crct10dif_generic crc-t10dif crc64-rocksoft t10-pi sd_mod sg"
  case $1 in
    piix) echo "$scsi libata ata_piix $disk" ;;
    ahci) echo "$scsi libata libahci ahci $disk" ;;
    usb) echo "usb-common usbcore xhci-hcd xhci-pci $scsi $disk usb-storage" ;;
    readers) echo "usb-common usbcore xhci-hcd xhci-pci $scsi $disk usb-storage uas scsi_debug loop dm-mod libata ata_piix configfs target_core_mod target_core_pscsi tcm_loop" ;;
  esac
}
# MODULE_ARGS (a suite's) gives modules their parameters: "libata:dma=0".
copy_modules() { # ROOT MODULE...
  local root=$1 m file a args
  shift
  mkdir -p "$root/lib/modules"
  : > "$root/cases/modules"
  for m in "$@"; do
    file=$(find "/lib/modules/$(kernel_version)" -name "$m.ko" | head -n 1)
    [ -n "$file" ] || { say "FAIL: module $m of $(kernel_version) not found"; return 1; }
    cp "$file" "$root/lib/modules/"
    args=""
    for a in $MODULE_ARGS; do [ "${a%%:*}" = "$m" ] && args="$args ${a#*:}"; done
    echo "$m.ko$args" >> "$root/cases/modules"
  done
}

# Monitor commands a guest asks for: a line "@@@monitor COMMAND" on its
# codes port sends COMMAND to QEMU's monitor (device_del of a controller
# given an id in the suite, while a case runs). Runs until the guest ends.
serve_monitor() { # CODES_FILE SOCKET QEMU_PID
  local seen=0 line
  while kill -0 "$3" 2>/dev/null; do
    while IFS= read -r line; do
      python3 - "$2" "${line#@@@monitor }" <<'PY' || say "monitor command failed: ${line#@@@monitor }"
import socket, sys, time
s = socket.socket(socket.AF_UNIX)
s.connect(sys.argv[1])
s.sendall((sys.argv[2] + "\n").encode())
time.sleep(0.5)
s.close()
PY
      seen=$((seen + 1))
    done < <(grep '^@@@monitor ' "$1" 2>/dev/null | tail -n +$((seen + 1)))
    sleep 0.2
  done
}

# One partition (LBA 64 on) holding a minix file system, for the guest to
# mount.
prepare_minix() { # IMAGE SECTORS
  local part=$1.part
  echo 'start=64, type=83' | sfdisk -q "$1" >/dev/null 2>&1 || return 1
  head -c $(( ($2 - 64) * 512 )) /dev/zero > "$part"
  mkfs.minix "$part" >/dev/null 2>&1 || { rm -f "$part"; return 1; }
  dd if="$part" of="$1" bs=512 seek=64 conv=notrunc 2>/dev/null
  rm -f "$part"
}

run_suite() {
  local conf=$here/suites/$suite.conf
  local MASTER="" SLAVE="" GEOMETRY="" NEEDS="" HOST="" EXTRA_MODULES="" PREPARE="" MODULE_ARGS=""
  local SECOND_AHCI="" SPARSE="" SIZE="" BAD_SECTORS="" ONCE_SECTORS="" PROGRAMS=""
  # shellcheck disable=SC1090
  . "$conf"
  if [ "$NEEDS" = ide-cf ] && ! has_ide_cf; then
    say "SKIP suite $suite: this QEMU ($(qemu-system-x86_64 --version | head -n 1)) has no ide-cf device (it exists from QEMU 8.0 on); the CompactFlash suite is skipped, the ide-hd suites ran"
    skipped=$((skipped + 1))
    return
  fi
  local dir=$work/$suite
  rm -rf "$dir"; mkdir -p "$dir/root/bin" "$dir/root/cases" "$dir/root/dev" "$dir/root/proc" "$dir/root/sys"
  cp /bin/busybox "$dir/root/bin/"
  cp "$static_vata" "$dir/root/bin/vata"
  cp "$here/guest-init" "$dir/root/init"; chmod 755 "$dir/root/init"
  cp "$here/cases/lib.sh" "$dir/root/cases/"
  local names=() c n
  for c in "$here"/cases/*.sh; do
    n=$(basename "$c" .sh)
    [ "$n" = lib ] && continue
    expect_file "$n" >/dev/null || continue
    names+=("$n"); cp "$c" "$dir/root/cases/"
  done
  printf '%s\n' "${names[@]}" > "$dir/root/cases/list"
  if [ -n "$HOST" ]; then
    # The disks the guest waits for, by role and serial number (a disk
    # attached here is listed here, so that no case starts before it is
    # there; the role names the expectations' $ROLE_DEVICE).
    { echo "master VATA-M"; [ -z "$SLAVE" ] || echo "slave VATA-S"; [ -z "$SECOND_AHCI" ] || echo "second VATA-2"
      [ "$HOST" != readers ] || printf 'slot VATA-M-lun1\nuas VATA-U\ncf VATA-C\n'; } > "$dir/root/cases/disks"
    # shellcheck disable=SC2046
    copy_modules "$dir/root" $(modules_for "$HOST") $EXTRA_MODULES || { failed=$((failed + ${#names[@]})); return; }
  fi
  # PROGRAMS (a suite's): host programs the cases run, with their libraries.
  local program lib
  for program in $PROGRAMS; do
    program=$(command -v "$program") || { say "FAIL $suite: no $program on the host"; failed=$((failed + ${#names[@]})); return; }
    cp "$program" "$dir/root/bin/"
    for lib in $(ldd "$program" | grep -o '/[^ ]*'); do
      mkdir -p "$dir/root${lib%/*}" && cp -L "$lib" "$dir/root$lib"
    done
  done
  (cd "$dir/root" && find . | cpio -o -H newc --quiet) > "$dir/initrd.cpio"

  # SIZE= (bytes) instead of GEOMETRY=: a sparse card of that size whose
  # geometry QEMU chooses, as a card beyond 16383/16/63 reports it.
  local cyls heads secs bytes chs
  IFS=/ read -r cyls heads secs <<< "$GEOMETRY"
  if [ -n "$SIZE" ]; then
    bytes=$SIZE chs="" SPARSE=yes
  else
    bytes=$((cyls * heads * secs * 512)) chs=",cyls=$cyls,heads=$heads,secs=$secs"
  fi
  local devices=()
  make_image "$dir/master.img" "$bytes"
  if [ "$PREPARE" = minix ] && ! prepare_minix "$dir/master.img" $((cyls * heads * secs)); then
    say "FAIL $suite: cannot make the minix partition (sfdisk, mkfs.minix)"
    failed=$((failed + ${#names[@]}))
    return
  fi
  if [ "$PREPARE" = neighbours ]; then
    # Each failing sector and its neighbours, 8 sectors before it and 15
    # after (its 4 KiB block and the next), hold a text, each sector from
    # its start, for a check that only the failing sectors change.
    local bad at
    for bad in $BAD_SECTORS; do
      for ((at = bad - 8; at < bad + 16; at++)); do
        yes "vata neighbour " | tr -d '\n' | head -c 512 |
          dd of="$dir/master.img" bs=512 seek=$at conv=notrunc 2>/dev/null
      done
    done
  fi
  if [ -n "$BAD_SECTORS$ONCE_SECTORS" ]; then
    # The raw format above blkdebug, which fails every read that touches
    # one of the sectors with EIO (those of ONCE_SECTORS the first read
    # only).
    local bad
    : > "$dir/blkdebug.conf"
    for bad in $BAD_SECTORS; do
      printf '[inject-error]\nevent = "read_aio"\nerrno = "5"\nsector = "%s"\n\n' "$bad" >> "$dir/blkdebug.conf"
    done
    for bad in $ONCE_SECTORS; do
      printf '[inject-error]\nevent = "read_aio"\nerrno = "5"\nsector = "%s"\nonce = "on"\n\n' "$bad" >> "$dir/blkdebug.conf"
    done
    devices+=(-drive "driver=raw,if=none,id=master,file.driver=blkdebug,file.config=$dir/blkdebug.conf,file.image.driver=file,file.image.filename=$dir/master.img")
  else
    devices+=(-drive "file=$dir/master.img,format=raw,if=none,id=master")
  fi
  case $HOST in
    ahci) devices+=(-device ich9-ahci,id=ahci
                    -device "$MASTER,drive=master,bus=ahci.0$chs,serial=VATA-M") ;;
    usb) devices+=(-device qemu-xhci,id=xhci -device "usb-storage,bus=xhci.0,drive=master,serial=VATA-M") ;;
    # A two-slot reader: the card in its first slot, none in the second; a
    # UAS reader whose card fails every read of sector 3000; and a
    # CompactFlash card behind libata for the kernel's SCSI target to pass
    # through (a SAT bridge).
    readers)
      make_image "$dir/uas.img" "$bytes"
      make_image "$dir/cf.img" "$bytes"
      devices+=(-drive "file=$dir/cf.img,format=raw,if=none,id=cf"
                -device "ide-cf,drive=cf,bus=ide.0,unit=0$chs,serial=VATA-C")
      printf '[inject-error]\nevent = "read_aio"\nerrno = "5"\nsector = "3000"\n' > "$dir/uas-blkdebug.conf"
      devices+=(-device qemu-xhci,id=xhci -device usb-bot,id=bot,bus=xhci.0,serial=VATA-M
                -device scsi-hd,bus=bot.0,lun=0,drive=master
                -drive if=none,id=empty -device scsi-hd,bus=bot.0,lun=1,drive=empty,removable=on
                -drive "driver=raw,if=none,id=uas,file.driver=blkdebug,file.config=$dir/uas-blkdebug.conf,file.image.driver=file,file.image.filename=$dir/uas.img"
                -device usb-uas,id=uasr,bus=xhci.0,serial=VATA-U -device scsi-hd,bus=uasr.0,drive=uas) ;;
    *) devices+=(-device "$MASTER,drive=master,bus=ide.0,unit=0$chs,serial=VATA-M") ;;
  esac
  if [ -n "$SLAVE" ]; then
    make_image "$dir/slave.img" "$bytes"
    devices+=(-drive "file=$dir/slave.img,format=raw,if=none,id=slave"
              -device "$SLAVE,drive=slave,bus=ide.0,unit=1,cyls=$cyls,heads=$heads,secs=$secs,serial=VATA-S")
  fi
  if [ -n "$SECOND_AHCI" ]; then
    # A second AHCI controller (id ahci2) with a disk of its own, serial
    # VATA-2: a case can remove one controller and still have a disk.
    make_image "$dir/second.img" "$bytes"
    devices+=(-drive "file=$dir/second.img,format=raw,if=none,id=second"
              -device ich9-ahci,id=ahci2
              -device "$MASTER,drive=second,bus=ahci2.0,cyls=$cyls,heads=$heads,secs=$secs,serial=VATA-2")
  fi
  say "suite $suite: ${#names[@]} cases, $MASTER${SLAVE:+ + $SLAVE} ${GEOMETRY:-$bytes bytes}, $accel"
  local started=$SECONDS
  rm -f "$dir/monitor.sock" "$dir/codes.txt"
  timeout 240 qemu-system-x86_64 -machine pc,accel=$accel -m 256 -nodefaults -nographic -no-reboot \
    -kernel "$vmlinux" -initrd "$dir/initrd.cpio" -append "console=ttyS0 quiet panic=-1" \
    -serial "file:$dir/console.txt" -serial "file:$dir/stdout.txt" \
    -serial "file:$dir/stderr.txt" -serial "file:$dir/codes.txt" \
    -monitor "unix:$dir/monitor.sock,server,nowait" \
    -nic none "${devices[@]}" > "$dir/qemu.log" 2>&1 &
  local qemu=$!
  serve_monitor "$dir/codes.txt" "$dir/monitor.sock" "$qemu" &
  local monitor=$!
  wait "$qemu"
  local qrc=$?
  wait "$monitor"
  say "suite $suite: guest ran $((SECONDS - started)) s"
  if ! grep -q '^@@@done' "$dir/codes.txt" 2>/dev/null; then
    say "FAIL $suite: the guest did not finish (qemu exit $qrc); last console lines:"
    tail -n 15 "$dir/console.txt" "$dir/qemu.log" 2>/dev/null
    failed=$((failed + ${#names[@]}))
    return
  fi
  if grep -q '^@@@nodisk' "$dir/codes.txt"; then
    say "FAIL $suite: $(sed -n 's/^@@@nodisk //p' "$dir/codes.txt")"
    failed=$((failed + ${#names[@]}))
    return
  fi
  # The nodes the guest found for the master and the slave, for the
  # expectations that name them.
  sed -n 's/^@@@disk //p' "$dir/codes.txt" > "$dir/disks.txt"
  if grep -q '^@@@driver' "$dir/codes.txt"; then
    say "FAIL $suite: a kernel driver owns the IDE controller: $(grep '^@@@driver' "$dir/codes.txt")"
    failed=$((failed + ${#names[@]}))
    return
  fi
  for name in "${names[@]}"; do
    case_ok=1
    case_part "$dir/stdout.txt" "$name" > "$dir/$name.out"
    case_part "$dir/stderr.txt" "$name" > "$dir/$name.err"
    sed -n "s/^$name //p" "$dir/codes.txt" > "$dir/$name.rc"
    local why
    why=$(check_expectations "$(expect_file "$name")" "$dir/$name.out" "$dir/$name.err" "$dir/$name.rc" "$dir/disks.txt") || fail "$why"
    if [ -f "$here/cases/$name.host" ]; then
      why=$(IMG=$dir/master.img SLAVE_IMG=$dir/slave.img SUITE=$suite GEOMETRY=$GEOMETRY \
            bash "$here/cases/$name.host" 2>&1) || fail "image: $why"
    fi
    if [ $case_ok = 1 ]; then passed=$((passed + 1)); say "pass $suite/$name"; else
      failed=$((failed + 1)); say "  output of $suite/$name (in $dir/$name.out):"; sed 's/^/    | /' "$dir/$name.out" | tail -n 40
    fi
  done
}

# Each guest is one busy emulated CPU: run as many side by side as there are
# cores, each suite's report kept until the end and shown in suite order.
jobs=${VATA_QEMU_JOBS:-$(nproc 2>/dev/null || echo 1)}
[ "$jobs" -ge 1 ] 2>/dev/null || jobs=1
say "${#suites[@]} suites, $jobs at a time"
running=0
for suite in "${suites[@]}"; do
  if [ "$running" -ge "$jobs" ]; then wait -n; running=$((running - 1)); fi
  rm -f "$work/$suite.tally"
  ( run_suite; echo "$passed $failed $skipped" > "$work/$suite.tally" ) > "$work/$suite.report" 2>&1 &
  running=$((running + 1))
done
wait
for suite in "${suites[@]}"; do
  cat "$work/$suite.report"
  if read -r p f s < "$work/$suite.tally" 2>/dev/null; then
    passed=$((passed + p)) failed=$((failed + f)) skipped=$((skipped + s))
  else
    say "FAIL $suite: the suite's run ended without a result"
    failed=$((failed + 1))
  fi
done
say "$passed cases passed, $failed failed, $skipped suites skipped"
[ "$failed" = 0 ]
