#!/bin/bash
# The bash completion the build makes from completion/vata.in (the one the
# package installs), asked by bash itself: the function called with the
# words bash splits a line into, and a whole interactive bash in tmux where
# Tab completes the typed line.
source "$(dirname "$0")/lib/check.bash" "$@"
completion=$(dirname "$vata")/completion/vata
[[ -f $completion ]] || fail "the build made no completion at $completion"

mkdir -p images/inner
touch images/card.img images/second.img images/inner/x.img faults.txt map.svg notes.txt
mkdir -p maps
# A name of one letter, which an unquoted "?" in a word list would become.
touch Z

# complete_words WORD...: COMPREPLY, sorted, one a line, for the last word
# being completed. The words are given as bash splits them at
# COMP_WORDBREAKS ("=" a word of its own).
complete_words() {
  bash -c '
    source "$1" || exit 1
    shift
    COMP_WORDS=("$@")
    COMP_CWORD=$(($# - 1))
    COMP_LINE="$*"
    COMP_POINT=${#COMP_LINE}
    _vata vata "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
    printf "%s\n" "${COMPREPLY[@]}" | LC_ALL=C sort' bash "$completion" "$@"
}

# Every option as vata --help names it, in the forms the completion offers:
# the letter, "--NAME=" where the value follows "=", both "--NAME" and
# "--NAME=" where it may, "--NAME" alone otherwise; and "--". Sorted, on one
# line.
help_options() {
  local line
  "$vata" --help | while IFS= read -r line; do
    [[ $line =~ ^\ \ (-(.),\ |\ \ \ \ )--([a-z0-9-]+)(\[?=?) ]] || continue
    [[ -n ${BASH_REMATCH[2]} ]] && printf '%s\n' "-${BASH_REMATCH[2]}"
    case ${BASH_REMATCH[4]} in
      =) echo "--${BASH_REMATCH[3]}=" ;;
      "[=") echo "--${BASH_REMATCH[3]}" && echo "--${BASH_REMATCH[3]}=" ;;
      *) echo "--${BASH_REMATCH[3]}" ;;
    esac
  done
  echo --
}
all_options=$(help_options | LC_ALL=C sort | paste -sd ' ')
[[ $all_options == *"--access= "*"--surface-test --surface-test= "*"-c -e -h -q" ]] ||
  fail "the options of --help were not read: $all_options"
# The keywords of the command table that begin with PREFIX, sorted, on one
# line (vata_words is the build's program that prints the table's words).
keywords() {
  "$(dirname "$vata")/completion/vata_words" commands | grep -e "^$1" |
    LC_ALL=C sort | paste -sd ' '
}
[[ $(keywords r) == *"read"*"rm"* ]] || fail "vata_words printed no keywords: $(keywords r)"

# what | expected candidates (space-separated, sorted) | the words of the line
cases=(
  "options from --a|--access= --adapters=|vata --a"
  "options from -|$all_options|vata -"
  "surface test modes|nondestructive read verify write|vata --surface-test ="
  "block sizes|1024|vata --block-size = 1"
  "--no-socket-services whole|--no-socket-services|vata --no"
  "access modes after =|ports socket|vata --access ="
  "access mode typed|ports|vata --access = p"
  "access mode as its own word|socket|vata --access s"
  "port kinds|emulated host|vata --ports ="
  "drive locations|secondary-master= secondary-slave= slave= socket1= socket2=|vata --drive s"
  "drive locations of adapter 1|adapter1-socket1= adapter1-socket2=|vata --drive a"
  "drive image after the location|images/card.img|vata --drive master = images/c"
  "drive image folders|images/card.img images/inner images/second.img|vata --drive master = images/"
  "drive keys after a comma|images/card.img,faults= images/card.img,geometry= images/card.img,lba48= images/card.img,lock-key= images/card.img,model= images/card.img,serial=|vata --drive master = images/card.img,"
  "drive key typed|images/card.img,lba48= images/card.img,lock-key=|vata --drive master = images/card.img,l"
  "drive fault file|faults.txt|vata --drive master = images/card.img,faults = fa"
  "drive key after --drive=|images/card.img,serial=|vata --drive = master = images/card.img,se"
  "no completion of a geometry|<none>|vata --drive master = a.img,geometry = 3"
  "report file|notes.txt|vata --report = no"
  "bad-sectors file as its own word|notes.txt|vata --bad-sectors no"
  "map only .svg files and folders|map.svg maps|vata --map = ma"
  "script file|faults.txt|vata -c fa"
  "no completion of a number|<none>|vata --adapters 1"
  "interpreter commands after -e|$(keywords r)|vata -e r"
  "interpreter commands after a quote|$(keywords rea)|vata -e 'rea"
  "the keyword ? beside a file of one letter|?|vata -e ?"
  "interpreter commands after --execute=|$(keywords s)|vata --execute = s"
  "files after --|-c.scr|vata -- -"
)
touch ./-c.scr

for entry in "${cases[@]}"; do
  IFS='|' read -r what expected line <<<"$entry"
  read -ra words <<<"$line"
  [[ $line == *" " ]] && words+=("")
  actual=$(complete_words "${words[@]}" | paste -sd ' ')
  [[ -z $actual ]] && actual="<none>"
  check_equal "$what" "$expected" "$actual"
done

# Options and values at a real bash prompt: Tab on a typed line.
source "$cli_lib/tmux.bash"
export TERM=xterm
cat >"$work/bashrc" <<RC
PS1='$ '
source '$completion'
RC
tmux_start 120 10 bash --noprofile --rcfile "$work/bashrc" -i
wait_for "tmux_ capture-pane -p -t run | grep -q '^\\\$'" || fail "interactive bash did not start"

# type_tab what keys expected-line: types the keys, Tab and an X (which
# shows whether a blank followed), and compares the prompt line; Ctrl-U
# clears it afterwards.
type_tab() {
  local what=$1 keys=$2 expected=$3 line
  tmux_ send-keys -t run -l "$keys"
  tmux_ send-keys -t run Tab
  tmux_ send-keys -t run -l X
  wait_for "[[ \$(tmux_ capture-pane -p -t run | grep '^\\\$' | tail -1) == '$expected' ]]"
  line=$(tmux_ capture-pane -p -t run | grep '^\$' | tail -1)
  check_equal "at the prompt: $what" "$expected" "$line"
  tmux_ send-keys -t run C-u
}
type_tab "a long option" 'vata --acc' '$ vata --access=X'
type_tab "an access mode after =" 'vata --access=po' '$ vata --access=ports X'
type_tab "a drive location" 'vata --drive secondary-m' '$ vata --drive secondary-master=X'
type_tab "a drive image" 'vata --drive master=images/ca' '$ vata --drive master=images/card.img X'
type_tab "a drive key" 'vata --drive master=a.img,geo' '$ vata --drive master=a.img,geometry=X'
type_tab "a fault file" 'vata --drive master=a.img,faults=fau' '$ vata --drive master=a.img,faults=faults.txt X'
finish
