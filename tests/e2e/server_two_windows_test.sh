#!/usr/bin/env bash
# Two real program processes on one server book of the throwaway cluster, on a virtual X
# display of their own, driven by real X key events (xdotool):
#   A changes and stores an address; B moves to it, its change window shows A's text;
#   A opens the same address for change, B stores a change of it meanwhile; A's store then
#   asks "Adresse ändern" and, answered Yes, writes only A's own field over B's version.
# The stored rows are read back with psql.
#   server_two_windows_test.sh <quorvane> <quorvane-server> <cluster state file>
set -euo pipefail
program="$1"
tool="$2"
state="$3"
for cmd in Xvfb xdotool psql; do
  command -v "$cmd" >/dev/null || { echo "FAIL: $cmd is missing (scripts/install-deps)" >&2; exit 1; }
done
sock="$(cat "$state")"
schema="e2e$$"

work="$(mktemp -d)"
xvfb_pid=""
started=""
pid_a=""
pid_b=""
cleanup() {
  for p in "$pid_a" "$pid_b" "$started" "$xvfb_pid"; do
    [ -n "$p" ] && kill "$p" 2>/dev/null || true
  done
  wait 2>/dev/null || true
  psql -q -h "$sock" -U qv qvtest -c "DROP SCHEMA IF EXISTS \"$schema\" CASCADE" >/dev/null 2>&1 || true
  rm -rf "$work"
}
trap cleanup EXIT

fail() {
  echo "FAIL: $*" >&2
  if [ -n "${DISPLAY:-}" ]; then
    echo "visible windows:" >&2
    for w in $(xdotool search --onlyvisible --name '.' 2>/dev/null); do
      echo "  $(xdotool getwindowpid "$w" 2>/dev/null) $(xdotool getwindowname "$w" 2>/dev/null)" >&2
    done
  fi
  for log in "$work"/app-*.log; do
    [ -s "$log" ] && { echo "$log:" >&2; cat "$log" >&2; }
  done
  exit 1
}

sql() {
  psql -q -X -A -t -h "$sock" -U qv qvtest -v ON_ERROR_STOP=1 -c "SET search_path = \"$schema\"; $1"
}

# The server book: an empty book made by the administration tool, two addresses put in by psql.
mkdir -p "$work/books" "$work/a" "$work/b"
book="$work/books/Buero.QVS"
"$tool" verknuepfen "$book" host="$sock" dbname=qvtest user=qv schema="$schema" >/dev/null
echo "" | "$tool" anlegen "$book" >/dev/null
sql "INSERT INTO \"Daten\" (\"Zuname\", \"Ort\", \"TelefonPrivat\", \"Geschlecht\")
     VALUES ('Adam', 'Wien', '111', 0), ('Berg', 'Graz', '', 0);" >/dev/null
stored() { sql "SELECT \"Zuname\" || '|' || \"Ort\" || '|' || \"TelefonPrivat\" FROM \"Daten\" WHERE \"IDNo\" = $1"; }

# A display of our own: Xvfb picks a free number and writes it to the descriptor.
exec 3>"$work/display"
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
exec 3>&-
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
[ -s "$work/display" ] || fail "Xvfb did not start: $(cat "$work/xvfb.log")"
export DISPLAY=":$(head -n1 "$work/display")"
export QT_QPA_PLATFORM=xcb LANG=C.UTF-8 LC_ALL=C.UTF-8
unset XAUTHORITY SESSION_MANAGER

# The id of the visible window of process $1 whose caption matches $2; fails after 60 s.
window() {
  local ids
  ids="$(timeout 60 xdotool search --sync --all --onlyvisible --pid "$1" --name "$2" 2>/dev/null)" ||
    fail "no window \"$2\" of process $1"
  [ -n "$ids" ] || fail "no window \"$2\" of process $1"
  echo "${ids%%$'\n'*}"
}
# Waits until process $1 shows no window whose caption matches $2.
gone() {
  for _ in $(seq 600); do
    xdotool search --all --onlyvisible --pid "$1" --name "$2" >/dev/null 2>&1 || return 0
    sleep 0.1
  done
  fail "window \"$2\" of process $1 stays open"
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
# Waits until a stored row reads as expected (the other process's command may still run).
await_row() {
  local now=""
  for _ in $(seq 100); do
    now="$(stored "$1")"
    [ "$now" = "$2" ] && return 0
    sleep 0.1
  done
  fail "address $1 stored as \"$now\", expected \"$2\""
}

main_caption='Buero.*Benutzer: \(admin\)$'
edit_caption='^Quorvane \(Adresse .*ndern\)$'
started=""

# Starts the program in its own program directory (SYSTEM.ADM lives beside it) and opens the
# server book through "Vorhandene Adreßbuch-Datei öffnen"; its process id goes to $started.
start_on_book() {
  local dir="$1" pid
  cp "$program" "$dir/quorvane"
  "$dir/quorvane" >"$work/app-$(basename "$dir").log" 2>&1 &
  pid=$!
  started="$pid"
  if [ ! -f "$dir/SYSTEM.ADM" ]; then
    keys "$(window "$pid" '^Konfigurieren vom Quorvane$')" alt+o
    gone "$pid" '^Konfigurieren vom Quorvane$'
  fi
  keys "$(window "$pid" '^Herzlich willkommen im Quorvane$')" Return
  gone "$pid" '^Herzlich willkommen im Quorvane$'
  keys "$(window "$pid" '^Quorvane: \(keine Adre')" ctrl+o
  keys "$(window "$pid" '^Vorhandene Adre')" ctrl+a
  typed "$book"
  xdotool key Return
  # The caption names the link file; admin has no password, so no sign-in dialog.
  window "$pid" "$main_caption" >/dev/null
}

# In the change window of process $1: Enter moves from Zuname through the 17 fields and then
# presses "Beenden". At field number $2 (0 = Zuname, 8 = Ort, 10 = Telefon privat) the keys
# $3 are pressed and the text $4 is typed.
change_and_store() {
  local pid="$1" at="$2" press="$3" text="$4" edit
  edit="$(window "$pid" "$edit_caption")"
  xdotool windowfocus --sync "$edit"
  sleep 0.3
  for i in $(seq 0 16); do
    if [ "$i" -eq "$at" ]; then
      xdotool key --delay 60 $press
      typed "$text"
    fi
    xdotool key Return
  done
  xdotool key Return # "Beenden"
}

start_on_book "$work/a"
pid_a="$started"
cp "$work/a/SYSTEM.ADM" "$work/b/SYSTEM.ADM"  # B starts without the first-start dialog
start_on_book "$work/b"
pid_b="$started"

# A changes the shown address (Adam, the first) and stores it.
keys "$(window "$pid_a" "$main_caption")" F12
change_and_store "$pid_a" 8 ctrl+a "Salzburg"
gone "$pid_a" "$edit_caption"
await_row 1 "Adam|Salzburg|111"

# A opens it for change again and keeps the window open.
keys "$(window "$pid_a" "$main_caption")" F12
window "$pid_a" "$edit_caption" >/dev/null

# B still showed Adam as read at its start: it moves away and back, and its change window
# shows A's Ort, since the text appended there is stored after it.
keys "$(window "$pid_b" "$main_caption")" F7 F5 F12
change_and_store "$pid_b" 8 End " Nord"
gone "$pid_b" "$edit_caption"
await_row 1 "Adam|Salzburg Nord|111"

# A stores a change of another field: the address changed meanwhile, so A is asked.
change_and_store "$pid_a" 10 ctrl+a "333"
box="$(window "$pid_a" '^Adresse .*ndern$')"
[ "$(stored 1)" = "Adam|Salzburg Nord|111" ] || fail "stored before the answer: $(stored 1)"
# "Ja": A's own change goes over B's version, which keeps B's Ort.
keys "$box" alt+j
gone "$pid_a" "$edit_caption"
await_row 1 "Adam|Salzburg Nord|333"
[ "$(stored 2)" = "Berg|Graz|" ] || fail "the other address changed: $(stored 2)"
[ "$(sql 'SELECT count(*) FROM "Daten"')" = 2 ] || fail "the number of addresses changed"

# Both end with Ctrl+X.
for pid in "$pid_a" "$pid_b"; do
  keys "$(window "$pid" "$main_caption")" ctrl+x
  for _ in $(seq 300); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
  kill -0 "$pid" 2>/dev/null && fail "process $pid did not end on Ctrl+X"
  status=0
  wait "$pid" || status=$?
  [ "$status" -eq 0 ] || fail "process $pid ended with $status"
done
pid_a=""
pid_b=""
started=""
echo "PASS"
