#!/bin/bash
# The boot program of an initialized drive really boots: the menu initializes
# an emulated card, QEMU boots the image, and the text screen (read from the
# VGA memory at B8000h through the QEMU monitor) shows what the program did.
#   - partition's first sector wiped (as initialization leaves it): the
#     missing-system message;
#   - a partition boot sector put there: it is loaded and run, with DS:SI at
#     the active entry;
#   - two active entries: the invalid-table message;
#   - a start address beyond the disk: the loading-error message.
# Usage: menu_boot_qemu.sh VATA SOURCE_DIR
set -euo pipefail
vata=$1

qemu=$(command -v qemu-system-i386 || command -v qemu-system-x86_64 || true)
if [ -z "$qemu" ]; then
  echo "FAIL: qemu-system-x86 is not installed (scripts/debian-packages lists it)"
  exit 1
fi
command -v nasm > /dev/null || { echo "FAIL: nasm is not installed"; exit 1; }

work=$(mktemp -d)
qemu_pid=
cleanup() {
  if [ -n "$qemu_pid" ]; then kill "$qemu_pid" 2> /dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT
export XDG_DATA_HOME=$work/data
failures=0

fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

# Initializes IMAGE through the menu: key 4, answer y, a key for the pause,
# ESC. Further arguments go to vata.
initialize() {
  local image=$1
  shift
  printf '4yx\033' | "$vata" --drive "socket1=$image$*" > "$work/init.out" 2>&1 ||
    { fail "vata ended with an error while initializing $image"; cat "$work/init.out"; }
  grep -q "Wipe out DOS Area $" "$work/init.out" ||
    fail "initialization of $image did not reach the wipe: $(tr -d '\033' < "$work/init.out" | tail -5)"
}

# Writes bytes given as printf escapes into IMAGE at OFFSET.
poke() {
  printf "$3" | dd of="$1" bs=1 seek="$2" conv=notrunc status=none
}

# Boots IMAGE and prints the 25 rows of the text screen once the boot has
# come to an end (one of the messages it can end with is shown, and the
# screen stays the same from one look to the next, so that a message still
# being written is not taken), or after two minutes. 81h, the u with
# diaeresis of the PC character set, is shown as "ue".
boot_screen() {
  local image=$1 fifo=$work/monitor.in i
  local final="Betriebssystem fehlt|Fehler beim Laden|Partitionstabelle|PARTITION BOOT|WRONG ENTRY|No bootable|Boot failed"
  local before=
  rm -f "$fifo" "$work"/vga*.bin
  mkfifo "$fifo"
  "$qemu" -machine pc -m 16 -display none -nic none -no-reboot -serial none -parallel none \
    -drive "file=$image,format=raw,if=ide,index=0" -monitor stdio \
    < "$fifo" > "$work/monitor.log" 2>&1 &
  qemu_pid=$!
  exec 3> "$fifo"
  local screen=
  for i in $(seq 1 240); do
    echo "pmemsave 0xb8000 4000 \"$work/vga$i.bin\"" >&3
    sleep 0.5
    [ -f "$work/vga$i.bin" ] && [ "$(stat -c %s "$work/vga$i.bin")" -eq 4000 ] || continue
    screen=$(od -An -v -tu1 "$work/vga$i.bin" | tr -s ' ' '\n' | grep -v '^$' |
      awk 'NR % 2 == 1 {
             if ($1 == 129) c = "ue"; else if ($1 >= 32 && $1 < 127) c = sprintf("%c", $1); else c = " ";
             row = row c; n++
             if (n % 80 == 0) { sub(/ +$/, "", row); print row; row = "" }
           }')
    if grep -qE "$final" <<< "$screen" && [ "$screen" = "$before" ]; then break; fi
    before=$screen
  done
  echo quit >&3 || true
  exec 3>&-
  wait "$qemu_pid" 2> /dev/null || true
  qemu_pid=
  printf '%s\n' "$screen"
}

# Expects the screen to show the BIOS booting from the disk and then, on a row
# of its own, exactly MESSAGE; the program's other messages must not appear.
expect_message() {
  local name=$1 screen=$2 message=$3 other
  if ! grep -qx "$message" <<< "$screen"; then
    fail "$name: no row reads \"$message\"; the screen was:"
    printf '%s\n' "$screen"
    return
  fi
  grep -q "Booting from Hard Disk" <<< "$screen" || fail "$name: the BIOS did not boot from the disk"
  for other in "Ungueltige Partitionstabelle" "Fehler beim Laden des Betriebssystems" \
      "Betriebssystem fehlt" "PARTITION BOOT SECTOR RUNS" "WRONG ENTRY"; do
    if [ "$other" != "$message" ] && grep -qF "$other" <<< "$screen"; then
      fail "$name: \"$other\" shown as well"
    fi
  done
  echo "ok: $name shows \"$message\""
}

# A partition boot sector that says whether it got DS:SI pointing at the
# active entry of the relocated table.
cat > "$work/partition_boot.asm" <<'ASM'
        bits    16
        org     0x7C00
        mov     bx, ok
        cmp     si, 0x0600 + 446
        jne     wrong
        cmp     byte [si], 0x80
        je      show
wrong:  mov     bx, bad
show:   mov     si, bx
next:   lodsb
        test    al, al
        jz      stop
        mov     ah, 0x0E
        mov     bx, 7
        int     0x10
        jmp     next
stop:   hlt
        jmp     stop
ok:     db      "PARTITION BOOT SECTOR RUNS", 0
bad:    db      "WRONG ENTRY POINTER", 0
        times   510 - ($ - $$) db 0
        dw      0xAA55
ASM
nasm -f bin -o "$work/partition_boot.bin" "$work/partition_boot.asm"

mkdir -p "$XDG_DATA_HOME"

# The default card, 320/2/32, as initialization leaves it.
initialize "$work/card.img"
cp "$work/card.img" "$work/wiped.img"
expect_message "wiped partition" "$(boot_screen "$work/wiped.img")" \
  "Betriebssystem fehlt"

# The partition starts at cylinder 0, head 1, sector 1: sector 32 of the disk.
cp "$work/card.img" "$work/bootable.img"
dd if="$work/partition_boot.bin" of="$work/bootable.img" bs=512 seek=32 conv=notrunc status=none
expect_message "partition boot sector" \
  "$(boot_screen "$work/bootable.img")" "PARTITION BOOT SECTOR RUNS"

cp "$work/card.img" "$work/two_active.img"
poke "$work/two_active.img" 462 '\x80'
expect_message "two active entries" \
  "$(boot_screen "$work/two_active.img")" "Ungueltige Partitionstabelle"

# Start at cylinder 1023 of a 320-cylinder disk: every read fails.
cp "$work/card.img" "$work/beyond.img"
poke "$work/beyond.img" 448 '\xC1\xFF'
expect_message "start beyond the disk" \
  "$(boot_screen "$work/beyond.img")" "Fehler beim Laden des Betriebssystems"

# A bigger drive, 980/8/32: the partition again starts at sector 32.
initialize "$work/big.img" ",geometry=980/8/32"
expect_message "980/8/32 wiped partition" \
  "$(boot_screen "$work/big.img")" "Betriebssystem fehlt"
dd if="$work/partition_boot.bin" of="$work/big.img" bs=512 seek=32 conv=notrunc status=none
expect_message "980/8/32 partition boot sector" \
  "$(boot_screen "$work/big.img")" "PARTITION BOOT SECTOR RUNS"

if [ "$failures" -ne 0 ]; then
  echo "$failures check(s) failed"
  exit 1
fi
echo "all boot checks passed"
