#!/bin/bash
# The tool on a real IDE channel: QEMU's ide-hd and ide-cf device models on
# the PC's PIIX controller, driven through --ports=host inside a small guest.
# ctest hands us the normal build's vata; the guest needs a static one: ctest
# names the build's vata_static (the same objects linked statically) in
# VATA_STATIC_PROGRAM; without it tests/qemu/run.sh builds one.
set -u
vata=$1 src=$2
XDG_DATA_HOME=$(mktemp -d)
export XDG_DATA_HOME
trap 'rm -rf "$XDG_DATA_HOME"' EXIT
bash "$src/tests/qemu/run.sh" "$src" "$(dirname "$vata")/qemu-check"
