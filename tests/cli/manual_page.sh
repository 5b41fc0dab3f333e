#!/bin/bash
# The manual page docs/vata.1: rendered by man at 80 columns without a single
# warning, and complete: every option vata --help names, every keyword of the
# interpreter's command table and every @ variable has its entry, and the
# bash completion offers the same options and commands.
source "$(dirname "$0")/lib/check.bash" "$@"
page=$source_dir/docs/vata.1
completion=$(dirname "$vata")/completion/vata
words=$(dirname "$vata")/completion/vata_words

if ! command -v man >/dev/null; then
  fail "man is not installed (scripts/install-packages installs man-db)"
  finish
  exit
fi

MANWIDTH=80 man --warnings -l "$page" >"$work/page.txt" 2>"$work/warnings.txt"
check_equal "man exits with 0" "0" "$?"
check_equal "man --warnings prints no warning" "" "$(cat "$work/warnings.txt")"
# Every warning category groff knows, not only man's default ones: a line
# that cannot be broken or adjusted at 80 columns shows here.
MANWIDTH=80 man --warnings=all -l "$page" >/dev/null 2>"$work/warnings.txt"
check_equal "man --warnings=all prints no warning" "" "$(cat "$work/warnings.txt")"
wide=$(LC_ALL=C.UTF-8 bash -c 'while IFS= read -r line; do
  ((${#line} > 80)) && printf "%s\n" "$line"; done <"$1"' bash "$work/page.txt")
check_equal "no rendered line is wider than 80 columns" "" "$wide"
for section in NAME SYNOPSIS DESCRIPTION OPTIONS "EXIT STATUS" "THE COMMAND LANGUAGE" \
  COMMANDS FILES ENVIRONMENT EXAMPLES; do
  count=$((count + 1))
  grep -qx "$section" "$work/page.txt" || fail "the page has no section $section"
done

# tags SECTION: the words of the .TP entry tags of a section of the source
# (macros, font changes and quotes removed), one a line.
tags() {
  awk -v section="$1" '
    /^\.SH / { name = $0; sub(/^\.SH "?/, "", name); sub(/"$/, "", name); inside = (name == section); next }
    inside && tag { print; tag = 0; next }
    inside && /^\.T[PQ]/ { tag = 1 }' "$page" |
    sed -e 's/^\.[A-Z]*//' -e 's/\\f[BIRP]//g' -e 's/\\-/-/g' -e 's/\\c$//' -e 's/"//g' |
    tr ' ,[]|=' '\n' | grep -v '^$' | sort -u
}

# Every option of --help, long and short, has an entry under OPTIONS.
"$vata" --help >"$work/help.txt"
options=$(grep -oE -- '(^|[ ,])--?[a-zA-Z][a-z-]*' "$work/help.txt" | sed 's/^[ ,]//' | sort -u)
option_tags=$(tags OPTIONS)
count=$((count + 1))
[[ -n $options ]] || fail "vata --help names no option"
for option in $options; do
  count=$((count + 1))
  grep -qxF -- "$option" <<<"$option_tags" || fail "the manual has no entry for $option"
done

# The exit codes: --help lists the same codes as the manual's one table.
help_codes=$(sed -n '/^Exit codes:$/,/^$/p' "$work/help.txt" | grep -oE '^  [0-9N][0-9+S]*' |
  tr -d ' ' | sort)
page_codes=$(awk '/^\.SH / { inside = ($0 == ".SH EXIT STATUS"); next }
  inside && tag { print; tag = 0; next }
  inside && /^\.TP/ { tag = 1 }' "$page" | sed -e 's/^\.[A-Z]* //' -e 's/ //g' | sort)
check_equal "--help lists the exit codes of EXIT STATUS" "$page_codes" "$help_codes"
check_equal "the exit codes of EXIT STATUS" "$(printf '%s\n' 0 1 128+S 2 21 22 23 24 25 26 27 28 29 3 4 5 N)" \
  "$page_codes"

# Every keyword of the command table has an entry under COMMANDS.
keywords=$("$words" commands | sort -u)
command_tags=$(tags COMMANDS)
count=$((count + 1))
[[ $(wc -l <<<"$keywords") -ge 50 ]] || fail "the command table could not be read"
for keyword in $keywords; do
  count=$((count + 1))
  grep -qxF -- "$keyword" <<<"$command_tags" || fail "the manual has no entry for the command $keyword"
done

# Every @ variable the interpreter knows has its entry.
variables=$(grep -oE 'if \(name == "[^"]+"\)' "$source_dir/src/interp/words.cpp" |
  sed -E 's/.*"([^"]+)".*/@\1/' | sort -u)
count=$((count + 1))
[[ $(wc -l <<<"$variables") -ge 18 ]] || fail "the variables could not be read from words.cpp"
variable_tags=$(tags "THE COMMAND LANGUAGE")
for variable in $variables; do
  count=$((count + 1))
  grep -qxF -- "$variable" <<<"$variable_tags" || fail "the manual has no entry for $variable"
done

# The completion offers the same options and commands.
completion_lists=$(bash -c 'source "$1"
  printf "%s\n" "${_vata_options[@]%=}" | sort -u >"$2/completion-options"
  printf "%s\n" "${_vata_commands[@]}" | sort -u >"$2/completion-commands"' bash "$completion" "$work")
check_equal "the completion's commands are the command table's keywords" "$keywords" \
  "$(cat "$work/completion-commands")"
for option in $options; do
  count=$((count + 1))
  grep -qxF -- "$option" "$work/completion-options" || fail "the completion does not offer $option"
done
finish
