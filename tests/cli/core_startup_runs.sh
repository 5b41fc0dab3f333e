#!/bin/bash
# Whole runs of the program with piped input, compared with the exact output:
# banner, overview, prompt, the loop's two error lines, help pages, the Socket
# Services check, start-up scripts and the exit codes.
source "$(dirname "$0")/lib/check.bash" "$@"

nl=$'\n'
banner="${nl}VELTRANIX                    (c) The vata developers${nl}    VERSION 1.00${nl}${nl}"
overview="   SDP Commands      Variable Commands   Misc. Commands    Buffer Commands
   -------------     -----------------   --------------   ---------------

      diag              vars                 quit,q            dump,db
      id                                     help,h,?          bufofs,bo
      wear                                                     loadbuf,lb
      read                                                     savebuf,sb
      write
      dtf
      setpor,sp

 For detailed Information about a command type 'help' and the
 command e.g. 'help drive'
"
prompt=$'\r\n>>'
nosuch=" No such command, press help <enter> for list of commands${nl}"
no_help=" 'nosuch' is no command, press help <enter> for list of commands${nl}"
invalid=" Invalid Parameter to command ${nl}"
aborted="No Socket Services Installed or Invalid Version${nl}Program aborted${nl}"
drive_page="Usage  : 'drive [ 0 | 1 ] '
Action : Selects current drive ( 0 = MASTER	1 = SLAVE).
         If no Parameter is specified the current drive is displayed.
"
vars_page="Usage  : 'vars'
Action : Displays Contents of internal variables.
"

# check_run what expected-stdout expected-code stdin args...
check_run() {
  local what=$1 expected=$2 code=$3 input=$4
  shift 4
  run_vata "$input" "$@"
  check_equal "$what: output" "$expected" "$out"
  check_equal "$what: exit code" "$code" "$rc"
  check_equal "$what: stderr" "" "$err"
}

check_run "command mode at end of input" "$banner$overview$prompt" 0 "" -c
check_run "command mode, ports" "$banner$overview$prompt" 0 "" -c --access=ports
check_run "option value as next word" "$banner$overview$prompt" 0 "" --access ports -c
check_run "help, errors and quit" \
  "$banner$overview$prompt$overview$prompt$drive_page$prompt$nosuch$prompt$prompt$prompt$prompt$no_help$prompt$invalid$prompt" 0 \
  $'help\nhelp drive\nREAD 0 0 1\n\n \t \n;read 0 0 1\nhelp nosuch\nloop x\nq\nnot run\n' -c
check_run "CR LF lines" "$banner$overview$prompt$vars_page$prompt" 0 $'help vars\r\nq\r\n' -c
check_run "quit with a code at the console" "$banner$overview$prompt" 4 $'quit 4\n' -c

check_run "no Socket Services driver" "$banner$aborted" 1 $'help\n' -c --no-socket-services
check_run "no adapter" "$banner$aborted" 1 $'help\n' -c --adapters=0
check_run "no driver, script given" "$banner$aborted" 1 "" --no-socket-services missing.scr
check_run "ports need no driver" "$banner$overview$prompt" 0 "" -c --access=ports --no-socket-services
check_run "one adapter without sockets still starts" "$banner$overview$prompt" 0 "" -c --sockets=0

printf 'help vars\nq 3\nhelp\n' >quit.scr
check_run "start-up script, no overview" "$banner$vars_page" 3 "help\n" quit.scr
check_run "script and -c" "$banner$vars_page" 3 "" -c quit.scr
printf ';comment\n\nhelp drive' >noeol.scr
check_run "script ends, console takes over" "$banner$drive_page$prompt$vars_page$prompt" 0 \
  $'help vars\n' noeol.scr
: >empty.scr
check_run "empty script" "$banner$prompt" 0 "" empty.scr
check_run "-- ends the options" "$banner$drive_page$prompt" 0 "" -- noeol.scr

# The menu reads keys; at the end of input it ends with 0 like the prompt.
run_vata "" --access=ports
check_equal "menu at end of input: exit code" 0 "$rc"
# A key read at the end of input ends the program with 0.
run_vata $'pause\n' -c
check_equal "key read at end of input: output" "$banner$overview$prompt" "$out"
check_equal "key read at end of input: exit code" 0 "$rc"

# Start-up failures: exit code 2 and a message on stderr.
# check_failure what stdout-expected stderr-pattern args...
check_failure() {
  local what=$1 expected=$2 pattern=$3
  shift 3
  run_vata "" "$@"
  check_equal "$what: exit code" 2 "$rc"
  check_equal "$what: output" "$expected" "$out"
  count=$((count + 1))
  [[ "$err" == $pattern ]] || fail "$what: stderr was '$err'"
}
check_failure "missing script" "$banner" "vata: cannot open the start-up script missing.scr: No such file or directory*" missing.scr
mkdir folder.scr
check_failure "script is a folder" "$banner" "vata: cannot open the start-up script folder.scr: Is a directory*" folder.scr
check_failure "-- keeps -c as a script name" "$banner" "*start-up script -c: No such file*" -- -c
check_failure "unknown option" "" "vata: unknown option '--bogus'*Try 'vata --help'*" --bogus -c
check_failure "unknown short option" "" "vata: unknown option '-x'*" -x
check_failure "two scripts" "" "*only one start-up script*'a.scr' and 'b.scr'*" a.scr b.scr
check_failure "bad access" "" "*--access must be socket or ports*" --access=serial
check_failure "missing value" "" "*'--access' needs a value*" --access
check_failure "value to an option without one" "" "vata: option '--help=1' takes no value*" --help=1
check_failure "abbreviated option" "" "vata: --acc must be socket or ports, not 'x'*" --acc=x
check_failure "bad ports" "" "*--ports must be emulated or host*" --ports=real
check_failure "bad adapter count" "" "*--adapters must be a number*" --adapters=-1
check_failure "bad socket count" "" "*--sockets must be a number*" --sockets=256
check_failure "lock pattern too short" "" "*--lock-pattern needs five bytes*" --lock-pattern=1,2,3,4
check_failure "lock pattern byte too big" "" "*--lock-pattern needs five bytes*" --lock-pattern=1,2,3,4,256
check_failure "bad drive option" "" "*" --drive nonsense
check_failure "drive with host ports" "" "*cannot be used with --ports=host*" --ports=host --drive master=x.img
check_failure "drive lock key" "" "*lock-key must be five hexadecimal bytes*" --drive master=x.img,lock-key=55/AA/5A/A5

check_run "lock pattern accepted" "$banner$overview$prompt" 0 "" -c --lock-pattern=0x01,\$02,3,0XFF,0

run_vata "" --help
check_equal "--help: exit code" 0 "$rc"
count=$((count + 1))
[[ "$out" == "Usage: vata [OPTION]... [SCRIPT]"*"--lock-pattern"* ]] || fail "--help: output"
run_vata "" --version
check_equal "--version" "vata 1.00${nl}" "$out"

# Closed standard descriptors: the console opens /dev/null in their place.
"$vata" -c <&- >"$work/closed.out" 2>&1
check_equal "closed stdin: exit code" 0 "$?"
closed_out=$(cat "$work/closed.out"; echo x)
check_equal "closed stdin: output" "$banner$overview$prompt" "${closed_out%x}"
# A closed standard output is lost output: the end of any other failed
# output (4), with its line where standard error is open.
"$vata" -c </dev/null >&- 2>&-
check_equal "closed stdout and stderr: exit code" 4 "$?"
printf 'help\nq\n' >"$work/input"
"$vata" -c <"$work/input" >&- 2>"$work/err"
check_equal "closed stdout: exit code" 4 "$?"
check_equal "closed stdout: the line" "vata: cannot write the output: Bad file descriptor" "$(cat "$work/err")"
"$vata" --version >&- 2>"$work/err"
check_equal "closed stdout, --version: exit code and line" \
  "4 vata: cannot write the output: Bad file descriptor" "$? $(cat "$work/err")"

# Redirected output never holds an escape sequence.
run_vata $'help\nclrscreen\nq\n' -c
count=$((count + 1))
[[ "$out" != *$'\e'* ]] || fail "escape sequence in redirected output"

finish
