# Sourced by every guest case. vata runs the tool on the real channel with
# the case's piped input; its exit code goes to the exit-code port. A run
# that hangs is ended, so one fault cannot stall the guest.
#
# compare-emulator.sh runs the same cases on the host against the emulated
# drive: it sets VATA_BIN, VATA_RC and VATA_DRIVE (and VATA_SLAVE), the
# --drive values of the emulated master and slave.
: "${VATA_BIN:=/bin/vata}" "${VATA_RC:=/tmp/rc}"

vata_access() {
  if [ -n "${VATA_DEVICE2:-}" ]; then
    timeout "$1" "$VATA_BIN" --device="$VATA_DEVICE" --device="$VATA_DEVICE2" $2
  elif [ -n "${VATA_DEVICE:-}" ]; then
    timeout "$1" "$VATA_BIN" --device="$VATA_DEVICE" $2
  elif [ -n "${VATA_DRIVE:-}" ]; then
    if [ -n "${VATA_SLAVE:-}" ]; then
      timeout "$1" "$VATA_BIN" --access=ports --drive "$VATA_DRIVE" --drive "$VATA_SLAVE" $2
    else
      timeout "$1" "$VATA_BIN" --access=ports --drive "$VATA_DRIVE" $2
    fi
  else
    timeout "$1" "$VATA_BIN" --access=ports --ports=host $2
  fi
  rc=$?
  printf '%s ' "$rc" >> "$VATA_RC"
  return $rc
}

# The command interpreter, reading the command lines on standard input.
vata() { vata_access 60 -c; }

# The menu front end, driven by the keys on standard input.
vata_menu() { vata_access 60 ""; }

# The same bytes the host builds to check the image: a text repeated over
# COUNT sectors.
pattern() { # TEXT COUNT
  yes "$1" | tr -d '\n' | head -c $(( $2 * 512 ))
}

# --- disks by what they are --------------------------------------------------
# The kernel names its disks sda, sdb, ... in the order their probes end,
# which follows no bus order and changes with the timing: a case never takes
# a name's letter for the disk's place. It finds a disk by its place on the
# bus or by the serial number run.sh gave it, and waits for what it needs
# with wait_until instead of a fixed sleep.
#
#   disk_at PORT DEVICE    the disk at libata port PORT (ataN in sysfs; 1 and
#                          2 are the PIIX's primary and secondary channel, an
#                          AHCI port is a port of its own) as DEVICE (0 the
#                          master, 1 the slave; 0 on SATA)
#   disk_with_serial TEXT  the disk with the serial number TEXT (VATA-M for
#                          the master, VATA-S for the slave; a USB disk's is
#                          its USB serial number)
#   disk_place NAME        the "PORT DEVICE" of disk NAME (sda)
#   disk_serial NAME       the serial number of disk NAME
#   wait_until SECONDS COMMAND...  runs COMMAND every 0.1 s until it
#                          succeeds; fails when SECONDS have passed
# disk_at and disk_with_serial print the node (/dev/sdb), or nothing and fail.
#
# Before the first case the guest waits until every disk run.sh attached
# (cases/disks) is there and its node made, finds each by its serial number
# and exports MASTER_DEVICE and SLAVE_DEVICE (and VATA_DEVICE, the master).
# An expectation may name them as $MASTER_DEVICE and $SLAVE_DEVICE: the host
# puts in the nodes the guest found.
disk_place() { # NAME
  local path hctl
  path=$(readlink -f "/sys/block/$1/device") || return 1
  case $path in */ata[0-9]*/*) ;; *) return 1 ;; esac
  hctl=${path##*/}
  echo "$(echo "$path" | sed 's,.*/ata\([0-9]*\)/.*,\1,') $(echo "$hctl" | cut -d: -f3)"
}

disk_serial() { # NAME
  local dir serial
  # libata's disks answer the Unit Serial Number page with IDENTIFY's serial
  # (sysfs shows the page's size as 0: it is read, not tested with -s).
  if [ -r "/sys/block/$1/device/vpd_pg80" ]; then
    serial=$(tail -c +5 "/sys/block/$1/device/vpd_pg80" 2>/dev/null | tr -d ' \000')
    [ -n "$serial" ] && { echo "$serial"; return; }
  fi
  # A USB disk: the serial number of the USB device above it, and for a
  # reader's slot other than its first "-lunN".
  dir=$(readlink -f "/sys/block/$1/device") || return 1
  local lun=${dir##*:}
  while [ -n "$dir" ] && [ "$dir" != /sys/devices ]; do
    if [ -f "$dir/serial" ]; then
      serial=$(tr -d ' ' < "$dir/serial")
      [ "$lun" = 0 ] || serial="$serial-lun$lun"
      echo "$serial"
      return
    fi
    dir=${dir%/*}
  done
  return 1
}

# The first disk NAME for which the test COMMAND NAME ARG... succeeds.
disk_where() { # COMMAND ARG...
  local block
  for block in /sys/block/sd*; do
    [ -e "$block" ] || continue
    if "$@" "${block##*/}"; then echo "/dev/${block##*/}"; return 0; fi
  done
  return 1
}
disk_is_at() { [ "$(disk_place "$3")" = "$1 $2" ]; }
disk_has_serial() { [ "$(disk_serial "$2")" = "$1" ]; }
disk_at() { disk_where disk_is_at "$1" "$2"; }
disk_with_serial() { disk_where disk_has_serial "$1"; }

wait_until() { # SECONDS COMMAND...
  local tries=$(($1 * 10))
  shift
  until "$@"; do
    [ "$tries" -gt 0 ] || return 1
    tries=$((tries - 1))
    sleep 0.1
  done
}

# A card for the block way, made once: an 8 MiB device-mapper node
# (/dev/dm-0) over a loop device, whose sectors 8192-8199 fail every read
# and write (the error target).
dm_card() {
  [ -b /dev/dm-0 ] && return 0
  head -c 8388608 /dev/zero > /tmp/dmcard.img
  losetup /dev/loop0 /tmp/dmcard.img || return 1
  printf '0 8192 linear /dev/loop0 0\n8192 8 error\n8200 8184 linear /dev/loop0 8200\n' |
    DM_DISABLE_UDEV=1 dmsetup create vcard >/dev/null 2>&1 || return 1
  wait_until 10 test -b /dev/dm-0
}
