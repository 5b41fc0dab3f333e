# Shared helpers of the whole-program tests: a work folder that is also the
# data folder, and checks that count and report their failures.
# Usage: source "$(dirname "$0")/lib/check.bash" "$@"
set -u
vata=$(realpath "$1")
# This folder, for the other helpers here (the tests run from the work folder).
cli_lib=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
source_dir=$(realpath "$2")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export XDG_DATA_HOME=$work/data
mkdir -p "$XDG_DATA_HOME"
cd "$work" || exit 1

failures=0
count=0

fail() {
  echo "FAIL $1"
  failures=$((failures + 1))
}

# check_equal what expected actual: exact comparison, control characters shown.
check_equal() {
  count=$((count + 1))
  if [[ "$2" != "$3" ]]; then
    fail "$1"
    diff <(printf '%s' "$2" | cat -A) <(printf '%s' "$3" | cat -A) | head -20
  fi
}

# run_vata stdin-text args...: runs the program; sets out, err and rc.
run_vata() {
  local input=$1
  shift
  printf '%s' "$input" >"$work/stdin"
  "$vata" "$@" <"$work/stdin" >"$work/stdout" 2>"$work/stderr"
  rc=$?
  out=$(cat "$work/stdout"; echo x)
  out=${out%x}
  err=$(cat "$work/stderr"; echo x)
  err=${err%x}
}

finish() {
  echo "$((count - failures)) of $count checks passed"
  [[ $failures -eq 0 ]]
}

# wait_for condition: evaluates the condition every 0.1 s for up to 30 seconds.
wait_for() {
  local i
  for ((i = 0; i < 300; i++)); do
    eval "$1" && return 0
    sleep 0.1
  done
  return 1
}
