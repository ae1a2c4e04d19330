#!/usr/bin/env bash
# The real program on a virtual X display of its own, driven by real X key events (xdotool):
# the first start with the configuration dialog, the start window, the main window's
# caption, Ctrl+N to a typed book path, one address typed through the Enter chain, Ctrl+E to
# close the book and Ctrl+X to end. The book is read back with the sqlcipher tool. Then, with
# larger text (144 dpi without scaling), a screenshot of the configuration dialog shows it grown
# with its text and no caption cut.
#   real_window_test.sh <quorvane executable> <sqlcipher tool>
set -euo pipefail
program="$1"
sqlcipher="$2"
source "$(dirname "$0")/xsession.sh"
work="$(mktemp -d)"
app_pid=""
cleanup() {
  [ -n "$app_pid" ] && kill "$app_pid" 2>/dev/null || true
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# The program keeps SYSTEM.ADM beside itself: give it a program directory of its own.
mkdir "$work/prog" "$work/books"
cp "$program" "$work/prog/quorvane"

start_display

"$work/prog/quorvane" >"$work/app.log" 2>&1 &
app_pid=$!

# First start: the configuration dialog, accepted as it stands ("Nein", no passwords).
konfig="$(window '^Konfigurieren vom Quorvane$')"
keys "$konfig" alt+o
gone '^Konfigurieren vom Quorvane$'
[ -f "$work/prog/SYSTEM.ADM" ] || fail "SYSTEM.ADM was not made"

# The start window, left with its button.
start="$(window '^Herzlich willkommen im Quorvane$')"
keys "$start" Return
gone '^Herzlich willkommen im Quorvane$'

main="$(window '^Quorvane: \(keine Adre')"

# Ctrl+N: the save dialog takes a typed path, then the administrator's password.
keys "$main" ctrl+n
dialog="$(window '^Neue Adre')"
keys "$dialog" ctrl+a
typed "$work/books/TEST.MDB"
xdotool key Return
admin="$(window '^Ihr Anmeldename ist: admin$')"
xdotool windowfocus --sync "$admin"
sleep 0.3
typed "geheim"
xdotool key Return
typed "geheim"
xdotool key Return
gone '^Ihr Anmeldename ist: admin$'
main="$(window 'Benutzer: \(admin\)$')"
[ -f "$work/books/TEST.MDB" ] || fail "the book was not made"

# F11: one address typed field by field, Enter moving on, and Enter on "Beenden" at the end.
keys "$main" F11
entry="$(window '^Quorvane \(Neue Eingabe\)$')"
xdotool windowfocus --sync "$entry"
sleep 0.3
#        Zuname  Vorname Titel Firma Abteilung Position Strasse PLZ    Ort
fields=("meier" "hans" "" "" "" "" "Ring 1" "a-1010" "Wien" "" "" "" "" "" "" "" "")
for value in "${fields[@]}"; do
  [ -n "$value" ] && typed "$value"
  xdotool key Return
done
xdotool key Return # "Beenden"
gone '^Quorvane \(Neue Eingabe\)$'

# Ctrl+E closes the book from the main window, wherever its focus is.
main="$(window 'Benutzer: \(admin\)$')"
keys "$main" ctrl+e
main="$(window '^Quorvane: \(keine Adre')"

# Ctrl+X ends the program.
keys "$main" ctrl+x
for _ in $(seq 300); do kill -0 "$app_pid" 2>/dev/null || break; sleep 0.1; done
if kill -0 "$app_pid" 2>/dev/null; then fail "the program did not end on Ctrl+X"; fi
status=0
wait "$app_pid" || status=$?
app_pid=""
[ "$status" -eq 0 ] || fail "the program ended with $status: $(cat "$work/app.log")"

# The address as the entry window's aids made it.
rows="$(printf "PRAGMA key='t3u8k2o7v4b';\nPRAGMA cipher_page_size=4096;\n.headers off\nSELECT Zuname, Vorname, Geschlecht, Straße, PLZ, Ort, Land FROM Daten;\n" |
  "$sqlcipher" "$work/books/TEST.MDB" 2>&1 | grep -v '^ok$' || true)"
expected="MEIER|Hans|0|Ring 1|A-1010|Wien|Österreich"
[ "$rows" = "$expected" ] || fail "stored: \"$rows\", expected \"$expected\""

# Larger text: 10 twips to a pixel, so the dialog's 6012 twips are 601 pixels, and each
# right-aligned caption (place in pixels, colour) leaves room at its left edge.
command -v xwd >/dev/null || fail "xwd is missing (x11-apps, scripts/install-deps)"
mkdir "$work/large"
cp "$program" "$work/large/quorvane"
QT_FONT_DPI=144 QT_ENABLE_HIGHDPI_SCALING=0 "$work/large/quorvane" >"$work/app-large.log" 2>&1 &
app_pid=$!
konfig="$(window '^Konfigurieren vom Quorvane$' "$app_pid")"
sleep 1
xwd -silent -id "$konfig" -out "$work/konfig.xwd"
/usr/bin/python3 "$(dirname "$0")/xwd_captions.py" "$work/konfig.xwd" 601 \
  60,108,361,25,red 324,144,97,25,red 48,264,373,25,green 324,300,97,25,green ||
  fail "the configuration dialog at 144 dpi"
kill "$app_pid"
wait "$app_pid" 2>/dev/null || true
app_pid=""
echo "PASS"
