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
server_tool="$2"
state="$3"
command -v psql >/dev/null || { echo "FAIL: psql is missing (scripts/install-deps)" >&2; exit 1; }
sock="$(cat "$state")"
schema="e2e$$"

source "$(dirname "$0")/xsession.sh"
work="$(mktemp -d)"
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

sql() {
  psql -q -X -A -t -h "$sock" -U qv qvtest -v ON_ERROR_STOP=1 -c "SET search_path = \"$schema\"; $1"
}

# The server book: an empty book made by the administration tool, two addresses put in by psql.
mkdir -p "$work/books" "$work/a" "$work/b"
book="$work/books/Buero.QVS"
"$server_tool" verknuepfen "$book" host="$sock" dbname=qvtest user=qv schema="$schema" >/dev/null
echo "" | "$server_tool" anlegen "$book" >/dev/null
sql "INSERT INTO \"Daten\" (\"Zuname\", \"Ort\", \"TelefonPrivat\", \"Geschlecht\")
     VALUES ('Adam', 'Wien', '111', 0), ('Berg', 'Graz', '', 0);" >/dev/null
stored() { sql "SELECT \"Zuname\" || '|' || \"Ort\" || '|' || \"TelefonPrivat\" FROM \"Daten\" WHERE \"IDNo\" = $1"; }

start_display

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
    keys "$(window '^Konfigurieren vom Quorvane$' "$pid")" alt+o
    gone '^Konfigurieren vom Quorvane$' "$pid"
  fi
  keys "$(window '^Herzlich willkommen im Quorvane$' "$pid")" Return
  gone '^Herzlich willkommen im Quorvane$' "$pid"
  keys "$(window '^Quorvane: \(keine Adre' "$pid")" ctrl+o
  keys "$(window '^Vorhandene Adre' "$pid")" ctrl+a
  typed "$book"
  xdotool key Return
  # The caption names the link file; admin has no password, so no sign-in dialog.
  window "$main_caption" "$pid" >/dev/null
}

# In the change window of process $1: Enter moves from Zuname through the 17 fields and then
# presses "Beenden". At field number $2 (0 = Zuname, 8 = Ort, 10 = Telefon privat) the keys
# $3 are pressed and the text $4 is typed.
change_and_store() {
  local pid="$1" at="$2" press="$3" text="$4" edit
  edit="$(window "$edit_caption" "$pid")"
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
keys "$(window "$main_caption" "$pid_a")" F12
change_and_store "$pid_a" 8 ctrl+a "Salzburg"
gone "$edit_caption" "$pid_a"
await_row 1 "Adam|Salzburg|111"

# A opens it for change again and keeps the window open.
keys "$(window "$main_caption" "$pid_a")" F12
window "$edit_caption" "$pid_a" >/dev/null

# B still showed Adam as read at its start: it moves away and back, and its change window
# shows A's Ort, since the text appended there is stored after it.
keys "$(window "$main_caption" "$pid_b")" F7 F5 F12
change_and_store "$pid_b" 8 End " Nord"
gone "$edit_caption" "$pid_b"
await_row 1 "Adam|Salzburg Nord|111"

# A stores a change of another field: the address changed meanwhile, so A is asked.
change_and_store "$pid_a" 10 ctrl+a "333"
box="$(window '^Adresse .*ndern$' "$pid_a")"
[ "$(stored 1)" = "Adam|Salzburg Nord|111" ] || fail "stored before the answer: $(stored 1)"
# "Ja": A's own change goes over B's version, which keeps B's Ort.
keys "$box" alt+j
gone "$edit_caption" "$pid_a"
await_row 1 "Adam|Salzburg Nord|333"
[ "$(stored 2)" = "Berg|Graz|" ] || fail "the other address changed: $(stored 2)"
[ "$(sql 'SELECT count(*) FROM "Daten"')" = 2 ] || fail "the number of addresses changed"

# Both end with Ctrl+X.
for pid in "$pid_a" "$pid_b"; do
  keys "$(window "$main_caption" "$pid")" ctrl+x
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
