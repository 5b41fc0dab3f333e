# The real terminal of the whole-program tests that need keys and a screen:
# tmux panes, each on a server of its own whose socket lies in the work
# folder (a server being killed may still hold its socket when the next one
# starts, so no name is used twice). Every server is killed when the test
# ends, and the work folder removed.
# Usage, after check.bash:  source "$cli_lib/tmux.bash"
# (or, without check.bash, with vata and work set, before leaving the folder
# the test was started in:  source "$(dirname "$0")/lib/tmux.bash")
#   tmux_start COLUMNS ROWS COMMAND...  a fresh server (the one before ends)
#                                       with the session "run" of that size
#   vata_in_pane ARG...                 vata ARG... in a fresh 80x25 pane, in
#                                       the work folder, TERM=xterm; when it
#                                       ends (Ctrl-C too) the pane shows
#                                       "[vata exited N]"
#   keys KEY...       tmux send-keys to the pane
#   screen            the pane's text
#   shows TEXT        whether the pane shows TEXT (a fixed string)
#   tmux_ ARG...      tmux itself, on the current server
if ! command -v tmux >/dev/null; then
  echo "FAIL tmux is not installed (scripts/install-packages installs it)"
  exit 1
fi

tmux_servers=0
tmux_socket=$work/tmux-0.sock

tmux_() { tmux -S "$tmux_socket" "$@"; }

tmux_kill_all() {
  local socket
  for socket in "$work"/tmux-*.sock; do
    [[ -S $socket ]] && { tmux -S "$socket" kill-server 2>/dev/null || true; }
  done
  return 0
}
trap 'tmux_kill_all; rm -rf "$work"' EXIT

tmux_start() {
  local columns=$1 rows=$2
  shift 2
  [[ -S $tmux_socket ]] && { tmux_ kill-server 2>/dev/null || true; }
  tmux_servers=$((tmux_servers + 1))
  tmux_socket=$work/tmux-$tmux_servers.sock
  tmux_ -f /dev/null new-session -d -s run -x "$columns" -y "$rows" "$@"
}

vata_in_pane() {
  # The pane's shell survives a Ctrl-C (a handler, not an ignored signal,
  # so that vata gets the signal's default action).
  local command="trap : INT; cd '$work' && env TERM=xterm XDG_DATA_HOME='$XDG_DATA_HOME' '$vata'"
  local arg
  for arg in "$@"; do command+=" '$arg'"; done
  command+="; echo \"[vata exited \$?]\"; sleep 3600"
  tmux_start 80 25 "$command"
}

keys() { tmux_ send-keys -t run "$@"; }
screen() { tmux_ capture-pane -p -t run; }
shows() { screen | grep -qF -- "$1"; }
