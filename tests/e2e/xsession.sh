# Sourced by the real-window tests: a virtual X display of the test's own and helpers that find
# windows by caption and press real X keys. $work names the test's temporary folder when they run.
for needed in Xvfb xdotool; do
  command -v "$needed" >/dev/null || { echo "FAIL: $needed is missing (scripts/install-deps)" >&2; exit 1; }
done
xvfb_pid=""

# Prints the message, the visible windows (process and caption) and the programs' logs
# ($work/app*.log), and ends the test.
fail() {
  echo "FAIL: $*" >&2
  if [ -n "${DISPLAY:-}" ]; then
    echo "visible windows:" >&2
    for w in $(xdotool search --onlyvisible --name '.' 2>/dev/null); do
      echo "  $(xdotool getwindowpid "$w" 2>/dev/null) $(xdotool getwindowname "$w" 2>/dev/null)" >&2
    done
  fi
  for log in "$work"/app*.log; do
    [ -s "$log" ] && { echo "$log:" >&2; cat "$log" >&2; }
  done
  exit 1
}

# Starts Xvfb, which picks a free display number and writes it to the descriptor.
start_display() {
  exec 3>"$work/display"
  Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
  xvfb_pid=$!
  exec 3>&-
  for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
  [ -s "$work/display" ] || fail "Xvfb did not start: $(cat "$work/xvfb.log")"
  export DISPLAY=":$(head -n1 "$work/display")"
  export QT_QPA_PLATFORM=xcb LANG=C.UTF-8 LC_ALL=C.UTF-8
  unset XAUTHORITY SESSION_MANAGER
}

# The id of the visible window whose caption matches $1 (of process $2 when given); fails
# after 60 s.
window() {
  local ids
  # All matches first, then the first of them: a pipe into head could end xdotool early.
  ids="$(timeout 60 xdotool search --sync --all --onlyvisible ${2:+--pid "$2"} --name "$1" \
    2>/dev/null)" || fail "no window \"$1\"${2:+ of process $2}"
  [ -n "$ids" ] || fail "no window \"$1\"${2:+ of process $2}"
  echo "${ids%%$'\n'*}"
}
# Waits until no visible window (of process $2 when given) has a caption matching $1.
gone() {
  for _ in $(seq 600); do
    xdotool search --all --onlyvisible ${2:+--pid "$2"} --name "$1" >/dev/null 2>&1 || return 0
    sleep 0.1
  done
  fail "window \"$1\"${2:+ of process $2} stays open"
}
# Gives the window the keyboard (there is no window manager) and presses keys there.
keys() {
  local id="$1"
  shift
  xdotool windowfocus --sync "$id"
  sleep 0.3
  xdotool key --delay 60 "$@"
}
typed() {
  xdotool type --delay 40 "$1"
}
