#!/bin/bash
# Which --drive locations each access mode reaches: the example of the fault
# file works as written, and a start with drives only where the chosen access
# cannot reach them says so on standard error.
source "$(dirname "$0")/lib/check.bash" "$@"

nl=$'\n'

# The command named in examples/faults.txt, run as written with the image in
# the work folder: the faults it loads show, no command times out.
example=$(sed -n 's/^# Use it with: //p' "$source_dir/examples/faults.txt")
count=$((count + 1))
[[ "$example" == build/vata* ]] || fail "examples/faults.txt names no command: '$example'"
example=${example#build/vata }
example=${example//\/tmp\/faulty.img/$work/faulty.img}
example=${example//examples\/faults.txt/$source_dir/examples/faults.txt}
read -r -a example_args <<<"$example"
run_vata $'read 0 0 1 1\nread 1 1 5 1\nread 0 0 1 1\nq\n' "${example_args[@]}"
check_equal "example: exit code" 0 "$rc"
check_equal "example: stderr" "" "$err"
count=$((count + 1))
[[ "$out" != *Timeout* ]] || fail "example: a command timed out"
count=$((count + 1))
[[ "$(tr -d '\r' <<<"$out")" == *$'Reading 1 1 5\nATA Error 40\n'* ]] || fail "example: the unc sector at LBA 100 does not fail"

socket_only="vata: warning: no --drive is in a PC Card socket, the only places Socket Services access reaches (socket1, socket2, adapter1-socket1, adapter1-socket2); --access=ports reaches master, slave, secondary-master and secondary-slave${nl}"
ports_only="vata: warning: no --drive is on an IDE channel, the only places port access reaches (master, slave, secondary-master, secondary-slave); --access=socket reaches socket1, socket2, adapter1-socket1 and adapter1-socket2${nl}"

# check_warning what expected-stderr args...
check_warning() {
  local what=$1 expected=$2
  shift 2
  run_vata $'q\n' -c "$@"
  check_equal "$what: stderr" "$expected" "$err"
  check_equal "$what: exit code" 0 "$rc"
  count=$((count + 1))
  [[ "$out" == *">>"* ]] || fail "$what: no prompt"
}

check_warning "master in socket access" "$socket_only" --drive "master=$work/a.img"
check_warning "secondary drives in socket access" "$socket_only" \
  --access=socket --drive "secondary-master=$work/a.img" --drive "secondary-slave=$work/b.img"
check_warning "socket card in port access" "$ports_only" --access=ports --drive "socket2=$work/a.img"
check_warning "master in port access" "" --access=ports --drive "master=$work/a.img"
check_warning "socket card in socket access" "" --drive "adapter1-socket1=$work/a.img" --adapters=2
check_warning "one reachable drive is enough" "" --drive "master=$work/a.img" --drive "socket1=$work/b.img"
check_warning "the default card is reached both ways" "" --access=ports

run_vata "" --help
flat=$(tr -s ' \n' '  ' <<<"$out")
count=$((count + 1))
[[ "$flat" == *"--access=ports reaches master, slave, secondary-master and secondary-slave"* &&
   "$flat" == *"--access=socket reaches socket1, socket2, adapter1-socket1 and adapter1-socket2"* ]] ||
  fail "--help does not say which locations each access reaches"

finish
