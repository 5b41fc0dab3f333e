#!/bin/bash
# No failed drive command passes as success in the -e lines and scripts: a
# failed command no later line looked at (@ataerror) makes the run end with 3
# unless quit N says otherwise; a transfer repeated by loop names on stderr
# where it failed; under lba 1 an address beyond 28 bits before id reads the
# drive's IDENTIFY data first, a refusal leaves its result in @ataerror, and
# verify counts are never cut; a C/H/S transfer on the start-up geometry says
# so once; dtf's 48-bit lines come from a 48-bit command only; --identify
# tells an aborted IDENTIFY from a timeout.
source "$(dirname "$0")/lib/check.bash" "$@"

printf 'unc 100\n' >unc.txt
bad=socket1=bad.img,geometry=10/2/32,faults=unc.txt

# run_lines DRIVE LINES: LINES separated by ';', each an -e line.
run_lines() {
  local drive=$1 line
  local -a args=()
  IFS=';' read -r -a lines <<<"$2"
  for line in "${lines[@]}"; do args+=(-e "$line"); done
  rm -f ./*.img
  run_vata "" --drive "$drive" "${args[@]}"
}

# Each expected stdout line must be a line of stdout (carriage returns
# dropped), the count of the geometry note exactly as given.
expect_lines() {  # what lines
  local line
  while IFS= read -r line; do
    [[ -z $line ]] && continue
    count=$((count + 1))
    printf '%s' "$out" | tr -d '\r' | grep -qxF -- "$line" || fail "$1: no line '$line' on stdout"
  done <<<"$(printf '%b' "$2")"
}

readfail='vata: read failed at LBA 100: ATA Error 40 (script -e, line 3)'
unchecked='vata: script -e: a drive command failed (ATA Error 40) and no line looked at @ataerror'
widerefusal="More than 256 sectors a command need the 48-bit feature set, which the drive's IDENTIFY data do not show: nothing was sent"
# what | drive | exit code | stderr | stdout lines | the -e lines
while IFS='|' read -r what drive code expected_err stdout_lines lines; do
  drive=${drive//BAD/$bad}
  expected_err=${expected_err//READFAIL/$readfail}
  expected_err=${expected_err//UNCHECKED/$unchecked}
  stdout_lines=${stdout_lines//WIDEREFUSAL/$widerefusal}
  run_lines "$drive" "$lines"
  check_equal "$what: exit code" "$code" "$rc"
  check_equal "$what: stderr" "$(printf '%b' "$expected_err")" "$(printf '%s' "$err")"
  expect_lines "$what" "$stdout_lines"
done <<'CASES'
backup of a card with a bad sector|BAD|3|READFAIL\nUNCHECKED at line 3: read 0 64 backup.bin\n||lba 1;loop 320;read 0 64 backup.bin;quit
the same without quit|BAD|3|READFAIL\nUNCHECKED at line 3: read 0 64 backup.bin\n||lba 1;loop 320;read 0 64 backup.bin
the script looks at @ataerror|BAD|0|READFAIL\n|result 64  |lba 1;loop 320;read 0 64 backup.bin;echo result @ataerror;quit
quit N wins|BAD|7|READFAIL\n||lba 1;loop 320;read 0 64 backup.bin;quit 7
a later success does not hide it|BAD|3|UNCHECKED at line 2: verify 100 1\n||lba 1;verify 100 1;verify 0 1;quit
looked at, then failed again|BAD|3|UNCHECKED at line 4: verify 100 1\n||lba 1;verify 100 1;echo @ataerror;verify 100 1
a quit that looks|BAD|0|||lba 1;verify 100 1;if @ataerror = 64;quit;endif;quit 9
every transfer fine|BAD|0|||lba 1;verify 0 100;read 101 64 after.bin;quit
48-bit address before id, no 48-bit set|socket1=a.img,geometry=10/2/32,lba48=no|0||Reading the drive's IDENTIFY data to learn whether it has the 48-bit feature set\nSectors from LBA 268435455 on need the 48-bit feature set, which the drive's IDENTIFY data do not show: nothing was sent\nr 512  |lba 1;verify 268435455 1;echo r @ataerror
48-bit address before id, the 48-bit set|socket1=a.img,geometry=10/2/32,lba48=yes|3|vata: script -e: a drive command failed (ATA Error 10) and no line looked at @ataerror at line 2: verify 268435455 1\n|Reading the drive's IDENTIFY data to learn whether it has the 48-bit feature set|lba 1;verify 268435455 1
verify counts beyond 256|socket1=w.img,geometry=128/16/32,lba48=yes|0||a 300 0  \nb 65536 0  \nc 256 0  |lba 1;verify 0 300;echo a @lba @ataerror;verify 0 65536;echo b @lba @ataerror;verify 0 256;echo c @lba @ataerror
verify counts without the 48-bit set|socket1=w.img,geometry=128/16/32,lba48=no|0||WIDEREFUSAL\na 0 512  \nverify takes 0 to 65536 sectors under lba 1, not 65537: nothing was sent\nc 256 0  |lba 1;verify 0 300;echo a @lba @ataerror;verify 0 65537;verify 0 256;echo c @lba @ataerror
CASES

# A C/H/S copy before id crosses the start-up geometry's track: said once.
note="The address advances by the default 2 heads, 32 sectors: id reads the drive's"
while IFS='|' read -r what notes lines; do
  run_lines "socket1=g.img,geometry=10/4/63" "$lines"
  check_equal "$what: exit code" 0 "$rc"
  check_equal "$what: the geometry note" "$notes" "$(printf '%s' "$out" | tr -d '\r' | grep -cxF "$note")"
done <<'CASES'
two tracks by loop|1|loop 2;read 0 0 1 32 copy.bin;read 0 0 1 32 again.bin
within a track|0|read 0 0 1 31 copy.bin;verify 0 0 1 31
after id|0|id;loop 2;read 0 0 1 32 copy.bin
by LBA|0|lba 1;loop 2;read 0 32 copy.bin
CASES

# dtf shows the 48-bit lines only after a 48-bit command: a 28-bit one
# leaves the previous contents of an earlier command.
run_lines "socket1=w.img,geometry=128/16/32,lba48=yes" "id;lba 1;verify 3 300;dtf;verify 5 1;dtf;quit"
check_equal "dtf: the 48-bit lines after the 48-bit verify only" \
  "LBA        : 302|LBA48      : 302|LBA        : 5" \
  "$(printf '%s' "$out" | tr -d '\r' | grep -E '^LBA(48)? +: ' | paste -sd'|')"

# --identify names what the drive said: a refused IDENTIFY is no timeout.
printf 'abort ec\n' >abort.txt
rm -f ./*.img
run_vata "" --drive socket1=ab.img,geometry=10/2/32,faults=abort.txt --identify
check_equal "--identify, IDENTIFY aborted: exit code" 2 "$rc"
check_equal "--identify, IDENTIFY aborted: the reason" \
  "vata: the drive did not give its IDENTIFY data: Aborted (ATA Error 04)" "$(printf '%s' "$err")"

# Lines typed at the console are the user's to judge, as before.
run_vata $'lba 1\nverify 100 1\nquit\n' -c --drive "$bad"
check_equal "console: exit code" 0 "$rc"

# A script file is judged as the -e lines are, and named.
rm -f ./*.img
printf 'lba 1\nloop 320\nread 0 64 backup.bin\n' >backup.scr
run_vata "" --drive "$bad" backup.scr
check_equal "script file: exit code" 3 "$rc"
check_equal "script file: stderr" \
  "vata: read failed at LBA 100: ATA Error 40 (script backup.scr, line 3)
vata: script backup.scr: a drive command failed (ATA Error 40) and no line looked at @ataerror at line 3: read 0 64 backup.bin" \
  "$(printf '%s' "$err")"
finish
