#!/bin/bash
# The layers of the build: a file of each layer compiles with a header of a
# layer it may use and fails with one of a layer it may not, with the
# compiler command the build itself uses for that file.
source "$(dirname "$0")/lib/check.bash" "$@"
build=$(dirname "$vata")
commands=$build/compile_commands.json

# probe LAYER_FILE HEADER: 0 when a file beside LAYER_FILE that includes
# HEADER compiles as LAYER_FILE does.
probe() {
  local command
  command=$(python3 - "$commands" "$source_dir/src/$1" <<'PY'
import json, shlex, sys
for entry in json.load(open(sys.argv[1])):
    if entry["file"] == sys.argv[2]:
        words = shlex.split(entry["command"])
        keep, skip = [], False
        for word in words:
            if skip:
                skip = False
                continue
            if word in ("-o", "-c", "-MF", "-MT"):
                skip = True
                continue
            if word in ("-MD",) or word == entry["file"]:
                continue
            keep.append(word)
        print(shlex.join(keep))
PY
)
  [ -n "$command" ] || { echo "no compile command for $1"; return 2; }
  printf '#include "%s"\nint probe_layer;\n' "$2" > "$work/probe.cpp"
  (cd "$build" && eval "$command -fsyntax-only $work/probe.cpp") 2>/dev/null
}

while read -r file header expected; do
  count=$((count + 1))
  probe "$file" "$header"
  result=$?
  case $expected in
    allowed) [ $result = 0 ] || fail "$file may include $header (exit $result)" ;;
    refused) [ $result = 1 ] || fail "$file must not reach $header (exit $result)" ;;
  esac
done <<'CASES'
drive/waits.cpp access/port_bus.h allowed
drive/waits.cpp drive/drive_state.h allowed
drive/waits.cpp emu/emulation.h refused
drive/waits.cpp surface/surface_state.h refused
drive/waits.cpp display/keyboard_state.h refused
drive/waits.cpp interp/words.h refused
emu/ata_device.cpp access/port_bus.h allowed
emu/ata_device.cpp standard/ata_codes.h allowed
emu/ata_device.cpp drive/socket_services.h refused
emu/ata_device.cpp drive/drive_state.h refused
display/drive_info.cpp drive/registers.h allowed
display/drive_info.cpp interp/words.h refused
display/drive_info.cpp drive/drive_state.h allowed
display/drive_info.cpp surface/surface_state.h refused
menu/main_menu.cpp display/format.h allowed
menu/main_menu.cpp interp/commands.h refused
menu/main_menu.cpp surface/surface_state.h allowed
menu/main_menu.cpp interp/interp_state.h refused
menu/surface_test.cpp surface/surface_walk.h allowed
surface/surface_walk.cpp display/format.h allowed
surface/surface_walk.cpp menu/menu.h refused
surface/surface_walk.cpp display/keyboard_state.h allowed
surface/surface_walk.cpp interp/interp_state.h refused
interp/command_table.cpp menu/menu.h allowed
options/options.cpp platform/terminal/console.h allowed
options/options.cpp emu/emulation.h refused
core/startup.cpp emu/emulation.h allowed
access/sg_io_endpoint.cpp standard/ata_codes.h allowed
access/sg_io_endpoint.cpp drive/drive_state.h refused
platform/terminal/console.cpp drive/drive_state.h refused
platform/files/files.cpp access/port_bus.h refused
standard/ata_protocols.cpp platform/terminal/console.h refused
CASES

finish
