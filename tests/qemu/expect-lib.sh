# Shared by run.sh and compare-emulator.sh: which cases run in a suite, and
# the comparison of a case's output with its expectation file.
#
# An expectation file holds, one per line ("#" lines are comments):
#   rc CODES    the exit codes of the case's vata runs, in order
#   = TEXT      a line equal to TEXT, after the lines matched before it
#   ~ REGEX     a line matching the extended regular expression, in order
#   ! REGEX     no line of the output matches
#   stderr REGEX  a line of standard error matching, in order; without any
#               stderr line, standard error must be empty
# Output lines are split at carriage returns and line feeds; prompts (">>"),
# escape sequences and blanks at either end do not count, nor empty lines.
# $MASTER_DEVICE and $SLAVE_DEVICE (or ${MASTER_DEVICE}, before other text) in
# a line stand for the nodes the guest found for the master and the slave
# (the kernel's names follow no order).

# A case runs in a suite when it has an expectation for it: NAME.SUITE.expect,
# or NAME.expect for the two single-drive suites.
expect_file() {
  local f=$here/cases/$1.$suite.expect
  [ -f "$f" ] || { f=$here/cases/$1.expect; case $suite in hd|cf) ;; *) return 1 ;; esac; }
  [ -f "$f" ] && echo "$f"
}

# Compares OUTPUT with EXPECT. DISKS, where given, holds "ROLE NODE" lines
# (master /dev/sdb): the nodes that $ROLE_DEVICE stands for.
check_expectations() { # EXPECT OUTPUT ERRORS CODES [DISKS]
  awk -v out="$2" -v err="$3" -v codes="$4" -v disks="${5:-}" '
    # Prompts, escape sequences and the blanks at either end do not count.
    function clean(line) {
      gsub(/\033\[[0-9;?]*[A-Za-z]/, "", line)
      while (sub(/^[ \t]*>>/, "", line)) {}
      sub(/^[ \t]+/, "", line); sub(/[ \t]+$/, "", line)
      return line
    }
    function load(file, arr,   n, line, parts, i, k) {
      n = 0
      while ((getline line < file) > 0) {
        k = split(line, parts, "\r")
        for (i = 1; i <= k; i++) { parts[i] = clean(parts[i]); if (parts[i] != "") arr[++n] = parts[i] }
      }
      return n
    }
    # Puts in the node of every $ROLE_DEVICE the line names.
    function nodes(line,   k, i) {
      for (k in node)
        while ((i = index(line, k)) > 0) line = substr(line, 1, i - 1) node[k] substr(line, i + length(k))
      return line
    }
    BEGIN {
      nout = load(out, o); nerr = load(err, e)
      if (disks != "") while ((getline line < disks) > 0) {
        split(line, parts, " "); role = toupper(parts[1])
        node["$" role "_DEVICE"] = parts[2]; node["${" role "_DEVICE}"] = parts[2]
      }
      getline rc < codes; sub(/[ \t]+$/, "", rc)
      at = 1; eat = 1; bad = 0; wants_err = 0; nneg = 0
    }
    /^#/ || /^[ \t]*$/ { next }
    {
      kind = substr($0, 1, 2); text = nodes(substr($0, 3)); if (kind == "= ") text = clean(text)
      if ($1 == "rc") { want = substr($0, 4); if (want != rc) { print "exit codes " rc ", expected " want; bad = 1 } ; next }
      if (kind == "= " || kind == "~ ") {
        start = at
        while (at <= nout && !(kind == "= " ? o[at] == text : o[at] ~ text)) at++
        # A missing line is reported alone: the next ones are looked for
        # after the last line found.
        if (at > nout) { print "missing, in order: " kind nodes(substr($0, 3)); bad = 1; at = start } else at++
        next
      }
      if (kind == "! ") { neg[++nneg] = text; next }
      if ($1 == "stderr") {
        wants_err = 1; text = nodes(substr($0, 8))
        start = eat
        while (eat <= nerr && e[eat] !~ text) eat++
        if (eat > nerr) { print "missing on stderr: " text; bad = 1; eat = start } else eat++
        next
      }
      print "bad expectation line: " $0; bad = 1
    }
    END {
      for (i = 1; i <= nneg; i++) for (j = 1; j <= nout; j++) if (o[j] ~ neg[i]) { print "unexpected line: " o[j]; bad = 1 }
      if (!wants_err && nerr > 0) { print "unexpected stderr: " e[1]; bad = 1 }
      exit bad
    }' "$1"
}

