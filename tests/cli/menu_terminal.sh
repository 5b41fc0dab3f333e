#!/bin/bash
# The menu in a real terminal: tmux runs vata at 80x25, the test types keys
# and compares the captured screens with what the operator must see.
# Usage: menu_terminal.sh VATA SOURCE_DIR
set -euo pipefail
shopt -s lastpipe  # expect_screen at the end of a pipeline counts its failures here
vata=$(realpath "$1")

work=$(mktemp -d)
source "$(dirname "$0")/lib/tmux.bash"
export XDG_DATA_HOME=$work/data
mkdir -p "$XDG_DATA_HOME"
failures=0

fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

# Starts vata with the arguments in a fresh 80x25 terminal. When it ends the
# pane shows its exit code.
start() { vata_in_pane "$@"; }

# Waits until the screen shows TEXT (a fixed string), for at most a minute.
wait_for() {
  local i
  for i in $(seq 1 600); do
    if screen | grep -qF -- "$1"; then return 0; fi
    sleep 0.1
  done
  fail "the screen never showed \"$1\"; it was:"
  screen
  return 1
}

# Compares the screen with the expected 25 rows on standard input (trailing
# empty rows may be left out). The text waited for may reach the terminal
# before the rest of its screen: the screen is looked at again, for up to ten
# seconds, until it is the expected one.
expect_screen() {
  local name=$1 i
  sed -e :a -e '/^\n*$/{$d;N;ba' -e '}' > "$work/expected"
  for i in $(seq 1 100); do
    screen | sed -e :a -e '/^\n*$/{$d;N;ba' -e '}' > "$work/actual"
    cmp -s "$work/expected" "$work/actual" && break
    sleep 0.1
  done
  if diff -u "$work/expected" "$work/actual" > "$work/diff"; then
    echo "ok: $name"
  else
    fail "$name screen differs (- expected, + seen):"
    cat "$work/diff"
  fi
}

banner=$'\nVELTRANIX                    (c) The vata developers\n    VERSION 1.00\n'

socket_menu() {
  cat <<SCREEN
$banner
 SocketService, Adapter 0, Socket $1



              1) Drive Information
              2) Display Partitons
              3) Surface Test
              4) Initialize


              5) Select Alternate Slot








press ESC to exit
SCREEN
}

# --- The menu through Socket Services, the default card -----------------
start
wait_for "press ESC to exit"
socket_menu 1 | expect_screen "menu, Socket Services"
keys 5
wait_for "Socket 2"
socket_menu 2 | expect_screen "menu after 5: socket 2"
keys 5
wait_for "Socket 1"
socket_menu 1 | expect_screen "menu after 5 again: socket 1"

keys 1
wait_for "press any key to go to main menu"
expect_screen "drive information" <<'SCREEN'
--------------------------------------------------------------
MODELL            : VATA EMULATED FLASH ATA CARD
FIRMWARE_REVISION : EMU 1.00
SERIAL_NUMBER     : EMU00000001
BAR_CODE_SERIAL   : BCEMU00000001

Drive Parameters        Standard         Translation
-------------------------------------------------------------
Cylinder (remov)  :            0                320
Cylinder (fixed)  :          320                320
Heads             :            2                  2
Sectors           :           32                 32
Total Capacity    :        20480              20480

Drive Options
-------------------------------------------------------------
BUFFER            : 1K dual port, multi sector
ECC Bytes         : 4
Doubleword I/O    : not supported
Multiple R/W Count: 16 Sectors
DMA DTCT Mode     : not supported
PIO DTCT Mode     : 2
Health: good
press any key to go to main menu
SCREEN
# ESC at the pause does not end the menu.
keys Escape
wait_for "press ESC to exit"
socket_menu 1 | expect_screen "menu after ESC at the pause"

partitions() {
  cat <<SCREEN
$banner

 Partition Information


 Nr.  Boot  Sys        Start          End          Blocks  Rel Blocks
            Indicator  Cyl  Hd Sec    Cyl  Hd Sec

$1
  1   NO                  0  0   0       0  0   0         0       0
  2   NO                  0  0   0       0  0   0         0       0
  3   NO                  0  0   0       0  0   0         0       0








press any key to go to main menu
SCREEN
}
keys 2
wait_for "Partition Information"
wait_for "press any key to go to main menu"
partitions "  0   NO                  0  0   0       0  0   0         0       0" |
  expect_screen "partitions of the empty card"
keys x
wait_for "press ESC to exit"

initialize_question() {
  cat <<SCREEN
$banner

Initialize Drive


 This step will place a default DOS Partition
 on the disk and wipe out the DOS Boot Area.

 ALL DATA ON THE DRIVE WILL BE DESTROYED !
 Do you really want to continue (y/n) ? $1
SCREEN
}
keys 4
wait_for "(y/n) ?"
# Keys other than y and n, an arrow key among them, are neither taken nor shown.
keys q Enter Up
keys n
wait_for "press any key to go to main menu"
{ initialize_question n; printf '\n\n\n\n\n\n\n\n\n\npress any key to go to main menu\n'; } |
  expect_screen "initialization answered n"
keys x
wait_for "press ESC to exit"
keys 2
wait_for "press any key to go to main menu"
partitions "  0   NO                  0  0   0       0  0   0         0       0" |
  expect_screen "partitions after initialization answered n"
keys x
wait_for "press ESC to exit"

keys 4
wait_for "(y/n) ?"
keys y
wait_for "press any key to go to main menu"
{
  initialize_question y
  printf '\n     Reading ID Data\n     Write Partition\n     Wipe out DOS Area\n'
  printf '\n\n\n\n\n\npress any key to go to main menu\n'
} | expect_screen "initialization answered y"
keys x
wait_for "press ESC to exit"
keys 2
wait_for "YES"
wait_for "press any key to go to main menu"
partitions "  0   YES   PRI DOS16     0  1   1     318  1  32     20384      32" |
  expect_screen "partitions after initialization"
keys x
wait_for "press ESC to exit"
keys Escape
wait_for "[vata exited 0]"

# --- Surface tests of a card with bad sectors ----------------------------
# LBA 100 is cylinder 1, head 1, sector 5; LBA 5001 is 78/0/10 and takes no
# write.
printf 'unc 100 5001\nwritefail 5001\n' > "$work/faults"
surface_screen() {
  cat <<SCREEN
$banner
 Surface Test


 Drive Model : VATA EMULATED FLASH ATA CARD
 Capacity    : 10.0 MB
 Cylinder    : 320
 Heads       : 2
 Sectors     : 32

 Do you want defective sectors
 to be repaired automatically ? (y/n) $1

 Verifying Cylinder 1 Head 1 Sector 5 Fail$2
 Verifying Cylinder 78 Head 0 Sector 10 Fail$3
 Verifying Cylinder 319 Head 1 Sector 32

 Total Sectors tested    : 20480
 Total Defective Sectors : 2
 Total Repaired  Sectors : $4
press any key to go to main menu
SCREEN
}
card="socket1=$work/faulty.img,geometry=320/2/32,faults=$work/faults"
start --drive "$card"
wait_for "press ESC to exit"
keys 3
wait_for "(y/n)"
keys n
wait_for "press any key to go to main menu"
surface_screen n "" "" 0 | expect_screen "surface test without repair"
keys x
wait_for "press ESC to exit"
keys 3
wait_for "(y/n)"
keys y
wait_for "press any key to go to main menu"
surface_screen y " Rewrite OK" " Rewrite Failed" 1 | expect_screen "surface test with repair"
keys x
wait_for "press ESC to exit"
# Repaired once, the first sector passes; the second still fails.
keys 3
wait_for "(y/n)"
keys n
wait_for "press any key to go to main menu"
screen | grep -qx " Verifying Cylinder 1 Head 1 Sector 5 Fail" &&
  fail "the repaired sector still fails"
screen | grep -qx " Verifying Cylinder 78 Head 0 Sector 10 Fail" ||
  fail "the sector that took no write no longer fails"
screen | grep -qx " Total Defective Sectors : 1" || fail "not one defective sector after the repair"
keys x
wait_for "press ESC to exit"
keys Escape
wait_for "[vata exited 0]"

# --- Surface tests stopped by a key --------------------------------------
# A drive far too big to finish before the key arrives (65535/16/63, about
# 33 GB in a sparse image); the key stops the test between two sectors.
big="socket1=$work/big.img,geometry=65535/16/63"
# The number of sectors before the address on the last line before the
# totals must equal the sectors tested.
check_stopped() {
  local name=$1 line tested c h s
  line=$(screen | grep "^ Verifying Cylinder" | tail -1)
  tested=$(screen | sed -n 's/^ Total Sectors tested    : //p')
  read -r c h s <<< "$(sed 's/ Verifying Cylinder \([0-9]*\) Head \([0-9]*\) Sector \([0-9]*\)/\1 \2 \3/' <<< "$line")"
  if [ -z "$tested" ] || [ -z "$s" ]; then
    fail "$name: no totals or no address on the screen:"
    screen
    return
  fi
  [ "$tested" -gt 0 ] && [ "$tested" -lt 66059280 ] || fail "$name: $tested sectors tested"
  [ $(((c * 16 + h) * 63 + s)) -eq "$tested" ] ||
    fail "$name: the last line shows $c/$h/$s but $tested sectors were tested"
  screen | grep -qx " Total Defective Sectors : 0" || fail "$name: defective sectors reported"
  echo "ok: $name after $tested sectors, last line $c/$h/$s"
}
start --drive "$big"
wait_for "press ESC to exit"
keys 3
wait_for "(y/n)"
keys n
wait_for " Verifying Cylinder"
keys k
wait_for "Total Repaired  Sectors"
wait_for "press any key to go to main menu"
check_stopped "surface test stopped by a key"
keys x
wait_for "press ESC to exit"
keys 3
wait_for "(y/n)"
keys n
wait_for " Verifying Cylinder"
keys Escape
wait_for "[vata exited 0]"
check_stopped "surface test stopped by ESC, which ends the menu"
screen | grep -q "press any key to go to main menu" && fail "ESC stopping the test still paused"

# --- The menu in direct port access ----------------------------------------
direct_menu() {
  cat <<SCREEN
$banner
 Standard IDE, Base Adress 01F0h, $1


              1) Drive Information
              2) Display Partitons
              3) Surface Test
              4) Initialize


              5) Select Alternate Harddisk









press ESC to exit
SCREEN
}
start --access=ports --drive "master=$work/master.img,geometry=320/2/32"
wait_for "press ESC to exit"
direct_menu MASTER | expect_screen "menu, direct access"
keys 5
wait_for "SLAVE"
direct_menu SLAVE | expect_screen "menu after 5: slave"
# No drive answers as slave.
keys 1
wait_for "press any key to go to main menu"
screen | grep -qx " Error reading ID Data" || fail "IDENTIFY of the missing slave did not fail"
keys x
wait_for "press ESC to exit"
keys 5
wait_for "MASTER"
keys 1
wait_for "press any key to go to main menu"
screen | grep -q "^MODELL            : VATA EMULATED" || fail "the master is not identified after 5 twice"
keys x
wait_for "press ESC to exit"
keys Escape
wait_for "[vata exited 0]"

if [ "$failures" -ne 0 ]; then
  echo "$failures check(s) failed"
  exit 1
fi
echo "all terminal checks passed"
