#!/bin/bash
# The README and the manual page followed in order, as a new user types them:
# every example of both, on a fresh default card (the work folder's data
# folder), with what the text around it promises. The examples the two
# documents hold are read from them first and must be the ones this test
# runs, so a new or changed example fails here until it is run too.
#
# `build/vata`, `scripts/run` and `vata` are the built program; /tmp/a.img
# and /tmp/b.img are images in the work folder. Not run here: scripts/test
# (it runs this test), the install and package targets (package_install.sh
# runs them) and the lines for real drives (sudo).
source "$(dirname "$0")/lib/check.bash" "$@"
nl=$'\n'

# --- the examples the documents hold ---------------------------------------
# README: each line of a fenced block; the manual: each Example's commands
# and each line of the EXAMPLES section's blocks, roff escapes undone.
examples=$(python3 - "$source_dir/README.md" "$source_dir/docs/vata.1" <<'EOF'
import re, sys
readme, manual = sys.argv[1], sys.argv[2]
out, block = [], False
for line in open(readme):
    line = line.rstrip("\n")
    if line.startswith("```"):
        block = not block
    elif block:
        out.append("README: " + line)
def roff(text):
    for escape, text_ in (("\\~", " "), ("\\-", "-"), ("\\(aq", "'"), ("\\(dq", '"'),
                          ("\\e", "\\"), ("\\fI", ""), ("\\fP", ""), ("\\fR", "")):
        text = text.replace(escape, text_)
    return text
lines = open(manual).read().split("\n")
i = 0
while i < len(lines):
    if lines[i].startswith("Example"):
        commands = []
        i += 1
        while i < len(lines) and not re.match(r"^\.(TP|PP|IP|SS|SH)\b", lines[i]):
            if re.match(r"^\.BR? ", lines[i]):
                commands.append(roff(re.sub(r"^\.BR? ", "", lines[i])))
            i += 1
        out.append("vata.1: " + " ; ".join(commands))
        continue
    if lines[i] == ".EX":
        i += 1
        while lines[i] != ".EE":
            out.append("vata.1: " + roff(lines[i]))
            i += 1
    i += 1
print("\n".join(out))
EOF
)
check_equal "the examples of the README and the manual are those this test runs" "$(cat <<'EOF'
README: scripts/run -c      # builds vata and starts the command interpreter
README: scripts/test        # builds vata and runs every test
README: cmake --build build --target install     # as root, or with DESTDIR=DIR for a staging folder
README: scripts/package                          # prints build/vata_1.00_amd64.deb
README: sudo apt-get install ./build/vata_1.00_amd64.deb
README: >>id                          shows the card's IDENTIFY data
README: >>read 0 0 1 1 mbr.bin        reads cylinder 0, head 0, sector 1 into the buffer and mbr.bin
README: >>db 0 part                   shows the buffer's partition table
README: >>loop 10
README: >>verify 0 0 1 32             verifies 32 sectors, ten times on: the first ten tracks
README: >>echo result @ataerror       0: every verify succeeded
README: >>vars                        the settings: drive, address, count, geometry
README: >>help read                   the page of one command
README: >>quit
README: ; verify.scr: exit code 10 when a sector of the first track fails
README: verify 0 0 1 32
README: if @ataerror != 0
README: echo FAIL @ataerror
README: quit 10
README: endif
README: echo PASS
README: quit 0
README: build/vata verify.scr; echo $?
README: build/vata -e 'read 0 0 1 1 mbr.bin' -e quit     # one shot, no console
README: build/vata --identify | hdparm --Istdin          # decode the drive's IDENTIFY data
README: printf 'unc 100-103\nslow 50 400\n' >faults.txt
README: build/vata --access=ports --drive master=/tmp/a.img,geometry=980/8/32,faults=faults.txt
README: build/vata --access=ports --drive master=/tmp/a.img,geometry=980/8/32,faults=faults.txt \
README:   --surface-test=read --bad-sectors=bad.txt --report=run.json; echo $?
README: build/vata --list-devices                   # the disks the kernel shows; opens none
README: sudo build/vata --device=/dev/sdb -c        # a drive behind the kernel's libata (SATA, IDE, CF adapter)
README: sudo build/vata --access=ports --ports=host -c   # an IDE channel's own ports
vata.1: vata -e 'read 0 0 1 1 mbr.bin' -e quit
vata.1: drive 1
vata.1: base $170
vata.1: socket 2
vata.1: lba 1
vata.1: read 0 0 1 1 mbr.bin
vata.1: sm 16 ; rm 0 0 1 32 dump.bin
vata.1: loop 100 ; verify 0 0 1 32
vata.1: write 0 0 1 1 mbr.bin
vata.1: tr 0 0 1
vata.1: format 0 1
vata.1: erase 0 0 5
vata.1: loop 100 ; rdma 0 0 1 64 card.bin
vata.1: wdma 0 0 1 64 card.bin
vata.1: sm 8 ; read 0 0 1 64 card.bin ; wm 0 0 1 64 card.bin
vata.1: id
vata.1: wear 4
vata.1: sp 0
vata.1: init 320 4 16
vata.1: inp @tf.status
vata.1: outp @tf.head $B0
vata.1: db 0 part
vata.1: lb mbr.bin 512
vata.1: sb sector.bin 512
vata.1: fn card.bin ; read 0 0 1 1 @filename
vata.1: add @mulresult 1
vata.1: echo pass @mulresult
vata.1: $ vata -c
vata.1: >>read 0 0 1 1 mbr.bin
vata.1: >>db 0 part
vata.1: $ vata --access=ports -e 'loop 2' -e 'read 0 0 1 32 head.bin'
vata.1: $ vata --identify | hdparm --Istdin
vata.1: ; verify.scr
vata.1: verify 0 0 1 32
vata.1: if @ataerror != 0
vata.1: echo FAIL @ataerror
vata.1: quit 10
vata.1: endif
vata.1: echo PASS
vata.1: quit 0
vata.1: $ vata verify.scr; echo $?
vata.1: $ printf 'unc 100\n' >f.txt
vata.1: $ vata -c --access=ports \
vata.1:     --drive master=/tmp/b.img,geometry=1024/8/8,faults=f.txt
EOF
)" "$examples"

# --- helpers -----------------------------------------------------------------
card=$XDG_DATA_HOME/vata/default.img
# sectors FILE FIRST COUNT: the card's sectors FIRST.. as hexadecimal.
sectors() { od -An -tx1 -v -j $(($2 * 512)) -N $(($3 * 512)) "$1"; }
# expect what pattern: the last run's standard output holds a line matching
# the extended pattern.
expect() {
  count=$((count + 1))
  grep -qE -- "$2" <<<"$out" || {
    fail "$1: no line matching '$2'"
    printf '%s\n' "$out" | tail -8
  }
}
# session what LINES [OPTION]...: the lines typed at the interpreter, ended
# by quit; a clean end is expected.
session() {
  local what=$1 lines=$2
  shift 2
  run_vata "$lines${nl}quit${nl}" -c "$@"
  check_equal "$what: exit code" 0 "$rc"
}
hdparm=$(command -v hdparm || echo /usr/sbin/hdparm)

# --- the README, in order -----------------------------------------------------
# scripts/run -c: the banner and the prompt. The card is made on first use.
run_vata "quit${nl}" -c
check_equal "README scripts/run -c: exit code" 0 "$rc"
expect "README scripts/run -c: the banner" "^    VERSION "
expect "README scripts/run -c: the prompt" "^>>"
check_equal "README: the default card is 320/2/32" $((320 * 2 * 32 * 512)) "$(stat -c %s "$card")"

# The first session, as typed (each line without its comment).
session "README first session" "id
read 0 0 1 1 mbr.bin
db 0 part
loop 10
verify 0 0 1 32
echo result @ataerror
vars
help read"
expect "README id: the card's IDENTIFY data" "^MODELL +: VATA EMULATED FLASH ATA CARD"
expect "README db 0 part: the partition table" "^ Nr\.  Boot  Sys"
expect "README echo result @ataerror: 0, every verify succeeded" "^>>result 0 "
expect "README vars: the geometry" "320"
expect "README help read: its page" "^>>Usage : 'read "
check_equal "README read: mbr.bin is sector 0" "$(sectors "$card" 0 1)" "$(sectors mbr.bin 0 1)"

# The script: PASS and exit code 0 on a good card.
printf '%s\n' '; verify.scr: exit code 10 when a sector of the first track fails' \
  'verify 0 0 1 32' 'if @ataerror != 0' 'echo FAIL @ataerror' 'quit 10' 'endif' 'echo PASS' \
  'quit 0' >verify.scr
run_vata "" verify.scr
check_equal "README verify.scr: exit code" 0 "$rc"
expect "README verify.scr: PASS" "^PASS"

rm -f mbr.bin
run_vata "" -e 'read 0 0 1 1 mbr.bin' -e quit
check_equal "README -e read: exit code and stderr" "0 " "$rc $err"
check_equal "README -e read: mbr.bin is sector 0" "$(sectors "$card" 0 1)" "$(sectors mbr.bin 0 1)"

if [[ -x $hdparm ]]; then
  "$vata" --identify | "$hdparm" --Istdin >decoded.txt 2>&1
  check_equal "README --identify | hdparm --Istdin: exit codes" "0 0" "${PIPESTATUS[*]}"
  decoded=$(cat decoded.txt)
  count=$((count + 1))
  grep -qE "Model Number: +VATA EMULATED FLASH ATA CARD" <<<"$decoded" ||
    fail "README --identify | hdparm: the model is not decoded: $decoded"
else
  fail "hdparm is not installed (scripts/install-packages installs it)"
fi

# The drive of one's own: the menu's surface test lists the four sectors.
printf 'unc 100-103\nslow 50 400\n' >faults.txt
drive=master=$work/a.img,geometry=980/8/32,faults=faults.txt
run_vata $'3n\033' --access=ports --drive "$drive"
check_equal "README menu: exit code" 0 "$rc"
out=$(tr '\r' '\n' <<<"$out")
expect "README menu: four defective sectors" "Total Defective Sectors : 4"
check_equal "README menu: sectors 100 to 103 fail (C/H/S 0/3/5-8)" \
  "$(printf 'Verifying Cylinder 0 Head 3 Sector %s Fail\n' 5 6 7 8)" \
  "$(grep -oE 'Verifying Cylinder [0-9]+ Head [0-9]+ Sector [0-9]+ Fail' <<<"$out" | sort -u)"

# The same without the menu: 22, the list, the report; --report=- and --map.
run_vata "" --access=ports --drive "$drive" --surface-test=read --bad-sectors=bad.txt \
  --report=run.json
check_equal "README --surface-test: exit code 22 (defective sectors left)" 22 "$rc"
check_equal "README --surface-test: the list" "100${nl}101${nl}102${nl}103" "$(cat bad.txt)"
count=$((count + 1))
python3 -c 'import json, sys; r = json.load(open("run.json")); sys.exit(r["result"] != "defective")' ||
  fail "README --surface-test: run.json does not say defective"
result=$("$vata" --access=ports --drive "$drive" --surface-test=read --report=- 2>/dev/null |
  jq -r .result)
check_equal "README --report=- | jq -r .result" "defective" "$result"
run_vata "" --access=ports --drive "$drive" --surface-test=read --map=card.svg
count=$((count + 1))
grep -q '<svg' card.svg || fail "README --map: card.svg is no SVG picture"

run_vata "" --list-devices
check_equal "README --list-devices: exit code" 0 "$rc"

# --- the manual, in order -----------------------------------------------------
rm -f mbr.bin
run_vata "" -e 'read 0 0 1 1 mbr.bin' -e quit
check_equal "vata.1 -e: exit code" 0 "$rc"
check_equal "vata.1 -e: mbr.bin is sector 0" "$(sectors "$card" 0 1)" "$(sectors mbr.bin 0 1)"

# The commands' examples, each a session of its own, with what its entry
# says it does: a line of its output or of the lines after it, and a check
# of the card or a file right after it (the examples after it change both).
ff_sector=$(head -c 512 /dev/zero | tr '\0' '\377' | od -An -tx1 -v)
while IFS='|' read -r what lines pattern after; do
  session "vata.1 $what" "${lines//^/$nl}"
  expect "vata.1 $what" "$pattern"
  [[ -z $after ]] || eval "$after"
done <<'CASES'
drive 1|drive 1^drive|Current drive is 1|
base $170|base $170^base|Current base is 0170|
socket 2|socket 2^socket|Current Socket is 2|
lba 1|lba 1^lba|Current addressing is LBA|
read 0 0 1 1 mbr.bin|read 0 0 1 1 mbr.bin^echo @ataerror|^>>0 +$|check_equal "vata.1 read: mbr.bin is sector 0" "$(sectors "$card" 0 1)" "$(sectors mbr.bin 0 1)"
sm 16, rm 0 0 1 32 dump.bin|sm 16^rm 0 0 1 32 dump.bin^echo @ataerror|^>>0 +$|check_equal "vata.1 rm: dump.bin is the first 32 sectors" "$(sectors "$card" 0 32)" "$(sectors dump.bin 0 32)"
loop 100, verify 0 0 1 32|loop 100^verify 0 0 1 32^echo @ataerror|^>>0 +$|
write 0 0 1 1 mbr.bin|write 0 0 1 1 mbr.bin^echo @ataerror|^>>0 +$|check_equal "vata.1 write: sector 0 is mbr.bin" "$(sectors mbr.bin 0 1)" "$(sectors "$card" 0 1)"
tr 0 0 1|tr 0 0 1| Cylinder Head Sector   LBA      Hot Cnt$|
format 0 1|format 0 1^echo @ataerror|^>>0 +$|check_equal "vata.1 format 0 1: the track of head 1 reads zeros" "$(sectors /dev/zero 0 32)" "$(sectors "$card" 32 32)"
erase 0 0 5|erase 0 0 5|OK|check_equal "vata.1 erase 0 0 5: sector 5 reads FFh" "$ff_sector" "$(sectors "$card" 4 1)"
loop 100, rdma: refused on the emulated card|loop 100^rdma 0 0 1 64 card.bin|rdma: DMA needs the kernel's pass-through \(--device\)|
wdma: refused on the emulated card|wdma 0 0 1 64 card.bin|wdma: DMA needs the kernel's pass-through \(--device\)|
sm 8, read and wm 0 0 1 64 card.bin|sm 8^read 0 0 1 64 card.bin^wm 0 0 1 64 card.bin^echo @ataerror|^>>0 +$|check_equal "vata.1 wm: the first 64 sectors are card.bin's" "$(sectors "$card" 0 64)" "$(sectors card.bin 0 64)"
id|id|^MODELL +: VATA EMULATED FLASH ATA CARD|
wear 4|wear 4|Wear leveling performed successfully|
sp 0|sp 0^echo @ataerror|^>>0 +$|
init 320 4 16|init 320 4 16^echo @maxhead @maxsektor|^>>4 16 +$|
inp @tf.status|inp @tf.status|^>>50$|
outp @tf.head $B0|outp @tf.head $B0|^>>B0$|
db 0 part|db 0 part|^ Nr\.  Boot  Sys|
lb mbr.bin 512|lb mbr.bin 512|512 bytes read|
sb sector.bin 512|sb sector.bin 512|512 bytes written|check_equal "vata.1 sb: sector.bin holds 512 bytes" 512 "$(stat -c %s sector.bin)"
fn card.bin, read 0 0 1 1 @filename|fn card.bin^read 0 0 1 1 @filename^echo @ataerror|^>>0 +$|check_equal "vata.1 fn: card.bin is sector 0" "$(sectors "$card" 0 1)" "$(sectors card.bin 0 1)"
add @mulresult 1, echo pass @mulresult|add @mulresult 1^echo pass @mulresult|^>>pass 1 +$|
CASES

# EXAMPLES.
session "vata.1 EXAMPLES -c" "read 0 0 1 1 mbr.bin
db 0 part"
expect "vata.1 EXAMPLES db 0 part" "^ Nr\.  Boot  Sys"
run_vata "" --access=ports -e 'loop 2' -e 'read 0 0 1 32 head.bin'
check_equal "vata.1 EXAMPLES copy of 64 sectors: exit code" 0 "$rc"
check_equal "vata.1 EXAMPLES copy: head.bin is the first 64 sectors" "$(sectors "$card" 0 64)" \
  "$(sectors head.bin 0 64)"
if [[ -x $hdparm ]]; then
  "$vata" --identify | "$hdparm" --Istdin >/dev/null 2>&1
  check_equal "vata.1 EXAMPLES --identify | hdparm: exit codes" "0 0" "${PIPESTATUS[*]}"
fi
printf '%s\n' '; verify.scr' 'verify 0 0 1 32' 'if @ataerror != 0' 'echo FAIL @ataerror' \
  'quit 10' 'endif' 'echo PASS' 'quit 0' >verify.scr
run_vata "" verify.scr
check_equal "vata.1 EXAMPLES verify.scr: exit code" 0 "$rc"
expect "vata.1 EXAMPLES verify.scr" "^PASS"
# The same script on a card whose first track fails: 10, as it promises.
printf 'unc 3\n' >first-track.txt
run_vata "" --drive socket1=$work/bad.img,faults=first-track.txt verify.scr
check_equal "vata.1 EXAMPLES verify.scr on a failing track: exit code" 10 "$rc"
expect "vata.1 EXAMPLES verify.scr on a failing track" "^FAIL "
printf 'unc 100\n' >f.txt
session "vata.1 EXAMPLES 32 MiB drive" "id
lba 1
verify 100 1
echo @ataerror" --access=ports --drive master=$work/b.img,geometry=1024/8/8,faults=f.txt
expect "vata.1 EXAMPLES 32 MiB drive: 1024 cylinders" "^Cylinder \(fixed\)  : +1024 "
expect "vata.1 EXAMPLES 32 MiB drive: 8 heads" "^Heads +: +8 "
expect "vata.1 EXAMPLES 32 MiB drive: LBA 100 unreadable (UNC)" "^>>64 +$"
check_equal "vata.1 EXAMPLES 32 MiB drive: the image" $((1024 * 8 * 8 * 512)) "$(stat -c %s b.img)"

finish
