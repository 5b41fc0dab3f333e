#!/bin/bash
# compare-emulator.sh VATA SOURCE_DIR [SUITE...]
#
# Runs the QEMU check's cases on this machine against our own emulated drive
# instead of QEMU's device, with the same geometry, model and serial, and
# lists every line where the emulated drive's answers differ from what the
# expectations (written for QEMU's ide-hd and ide-cf) say. A tool for
# comparing the two device models, not a test: differences are expected
# where QEMU departs from real devices (see tests/qemu/README.md).
set -u
vata=$(realpath "$1")
src=$(cd "$2" && pwd)
shift 2
here=$src/tests/qemu
suites=("$@")
[ ${#suites[@]} -gt 0 ] || suites=(hd cf hd2 cf16g hd16g hd200g)
# shellcheck source=tests/qemu/expect-lib.sh
. "$here/expect-lib.sh"

for suite in "${suites[@]}"; do
  dir=$(mktemp -d)
  # The suite's device and its geometry, or SIZE= for a card beyond
  # 16383/16/63: then a sparse image of that size without geometry=, whose
  # shape the emulated card takes from its size as QEMU's device does.
  MASTER="" GEOMETRY="" SIZE=""
  # shellcheck disable=SC1090
  . "$here/suites/$suite.conf"
  case $MASTER in
    ide-cf) model="QEMU MICRODRIVE" ;;
    *) model="QEMU HARDDISK" ;;
  esac
  export VATA_BIN=$vata VATA_RC=$dir/rc XDG_DATA_HOME=$dir/xdg
  if [ -n "$SIZE" ]; then
    truncate -s "$SIZE" "$dir/master.img"
    # QEMU's ide-hd has the 48-bit set at every size; the emulated card, as
    # QEMU's ide-cf, only where 28 bits do not reach its sectors.
    lba48=""
    [ "$MASTER" != ide-hd ] || lba48=",lba48=yes"
    export VATA_DRIVE="master=$dir/master.img,model=$model,serial=VATA-M$lba48"
  else
    export VATA_DRIVE="master=$dir/master.img,geometry=64/4/16,model=$model,serial=VATA-M"
  fi
  VATA_SLAVE=""
  if [ "$suite" = hd2 ]; then VATA_SLAVE="slave=$dir/slave.img,geometry=64/4/16,model=$model,serial=VATA-S"; fi
  export VATA_SLAVE
  mkdir -p "$dir/work"
  for c in "$here"/cases/*.sh; do
    name=$(basename "$c" .sh)
    [ "$name" = lib ] && continue
    expect=$(expect_file "$name") || continue
    : > "$dir/rc"
    (cd "$dir/work" && sh -c ". '$here/cases/lib.sh'; . '$c'") > "$dir/$name.out" 2> "$dir/$name.err" < /dev/null
    echo "$(cat "$dir/rc")" > "$dir/$name.rc"
    why=$(check_expectations "$expect" "$dir/$name.out" "$dir/$name.err" "$dir/$name.rc")
    image=""
    if [ -f "$here/cases/$name.host" ]; then
      image=$(IMG=$dir/master.img SLAVE_IMG=$dir/slave.img SUITE=$suite bash "$here/cases/$name.host" 2>&1) || true
    fi
    if [ -z "$why$image" ]; then
      echo "same    $suite/$name"
    else
      echo "differs $suite/$name (output in $dir/$name.out)"
      [ -n "$why" ] && echo "$why" | sed 's/^/          /'
      [ -n "$image" ] && echo "$image" | sed 's/^/          image: /'
    fi
  done
  # A sparse card's image costs nothing, but its size would stay in the
  # folder; the outputs stay for reading.
  [ -z "$SIZE" ] || rm -f "$dir/master.img"
done
