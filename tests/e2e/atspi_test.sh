#!/usr/bin/env bash
# The real program read by a screen reader's means: on a virtual X display with the AT-SPI
# bus of a D-Bus session of the test's own, each window is walked over that bus (names,
# labels, window roles, Tab order: atspi_check.py) while real X keys drive the program through
# the configuration dialog, the start window, the main window, a new book's administrator
# dialog, the entry and change windows, the search and result windows and the sign-in.
#   atspi_test.sh <quorvane executable>
set -euo pipefail
program="$1"
here="$(cd "$(dirname "$0")" && pwd)"
# A session bus of our own, so the accessibility bus never reaches a desktop's.
if [ -z "${QV_IN_TEST_SESSION:-}" ]; then
  command -v dbus-run-session >/dev/null || { echo "FAIL: dbus-run-session is missing (scripts/install-deps)" >&2; exit 1; }
  QV_IN_TEST_SESSION=1 exec dbus-run-session -- "$0" "$@"
fi
source "$here/xsession.sh"
launcher=/usr/libexec/at-spi-bus-launcher
[ -x "$launcher" ] || fail "at-spi-bus-launcher is missing (at-spi2-core, scripts/install-deps)"
/usr/bin/python3 -c 'import pyatspi' 2>/dev/null || fail "pyatspi is missing (python3-pyatspi, scripts/install-deps)"
work="$(mktemp -d)"
app_pid=""
bus_pid=""
cleanup() {
  [ -n "$app_pid" ] && kill "$app_pid" 2>/dev/null || true
  [ -n "$bus_pid" ] && kill "$bus_pid" 2>/dev/null || true
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

mkdir "$work/prog" "$work/books"
cp "$program" "$work/prog/quorvane"
start_display
"$launcher" --launch-immediately >"$work/bus.log" 2>&1 &
bus_pid=$!
# Qt registers on the bus only when told to where no desktop asks for it.
export QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1
"$work/prog/quorvane" >"$work/app.log" 2>&1 &
app_pid=$!

# Reads the visible window with that caption over the bus, as the given kind.
check() {
  local id="$1" caption="$2" kind="$3"
  xdotool windowfocus --sync "$id"
  sleep 0.5
  /usr/bin/python3 "$here/atspi_check.py" quorvane "$caption" "$kind" || fail "the $kind window as a screen reader reads it"
}

konfig="$(window '^Konfigurieren vom Quorvane$')"
check "$konfig" '^Konfigurieren vom Quorvane$' konfig
keys "$konfig" alt+o
gone '^Konfigurieren vom Quorvane$'

start="$(window '^Herzlich willkommen im Quorvane$')"
check "$start" '^Herzlich willkommen im Quorvane$' start
keys "$start" Return
gone '^Herzlich willkommen im Quorvane$'

main="$(window '^Quorvane: \(keine Adre')"
check "$main" '^Quorvane: \(keine Adre' main

# A new book: the save dialog, then the administrator's password.
keys "$main" ctrl+n
dialog="$(window '^Neue Adre')"
keys "$dialog" ctrl+a
typed "$work/books/TEST.MDB"
xdotool key Return
admin="$(window '^Ihr Anmeldename ist: admin$')"
check "$admin" '^Ihr Anmeldename ist: admin$' newuser
xdotool windowfocus --sync "$admin"
sleep 0.3
typed "geheim"
xdotool key Return
typed "geheim"
xdotool key Return
gone '^Ihr Anmeldename ist: admin$'
main="$(window 'Benutzer: \(admin\)$')"

# The entry window: read, then one address typed through the Enter chain.
keys "$main" F11
entry="$(window '^Quorvane \(Neue Eingabe\)$')"
check "$entry" '^Quorvane \(Neue Eingabe\)$' entry
xdotool windowfocus --sync "$entry"
sleep 0.3
xdotool key --delay 60 Escape
gone '^Quorvane \(Neue Eingabe\)$'
main="$(window 'Benutzer: \(admin\)$')"
keys "$main" F11
entry="$(window '^Quorvane \(Neue Eingabe\)$')"
xdotool windowfocus --sync "$entry"
sleep 0.3
typed "meier"
for _ in $(seq 17); do xdotool key Return; done
xdotool key Return # "Beenden"
gone '^Quorvane \(Neue Eingabe\)$'

# The change window, left with Escape.
main="$(window 'Benutzer: \(admin\)$')"
keys "$main" F12
change="$(window '^Quorvane \(Adresse ')"
check "$change" '^Quorvane \(Adresse ' change
xdotool windowfocus --sync "$change"
sleep 0.3
xdotool key Escape
gone '^Quorvane \(Adresse '

# The search window, then its result in the result window, left with Escape.
main="$(window 'Benutzer: \(admin\)$')"
keys "$main" F3
search="$(window '^Zuerst Suchkriterien')"
check "$search" '^Zuerst Suchkriterien' search
keys "$search" alt+s
answer="$(window '^Suche ist beendet$')"
sleep 0.5
keys "$answer" Return
result="$(window '^Suchergebnisse des Benutzers: admin$')"
check "$result" '^Suchergebnisse des Benutzers: admin$' result
xdotool windowfocus --sync "$result"
sleep 0.3
xdotool key Escape
gone '^Suchergebnisse des Benutzers: admin$'

# Closed and opened again: the sign-in dialog.
main="$(window 'Benutzer: \(admin\)$')"
keys "$main" ctrl+e
main="$(window '^Quorvane: \(keine Adre')"
keys "$main" ctrl+o
dialog="$(window '^Vorhandene Adre')"
keys "$dialog" ctrl+a
typed "$work/books/TEST.MDB"
xdotool key Return
signin="$(window '^Anmeldung$')"
check "$signin" '^Anmeldung$' signin
keys "$signin" Escape
gone '^Anmeldung$'

main="$(window '^Quorvane: ')"
keys "$main" ctrl+x
for _ in $(seq 300); do kill -0 "$app_pid" 2>/dev/null || break; sleep 0.1; done
if kill -0 "$app_pid" 2>/dev/null; then fail "the program did not end on Ctrl+X"; fi
app_pid=""
echo "PASS"
