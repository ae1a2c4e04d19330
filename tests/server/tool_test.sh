#!/usr/bin/env bash
# quorvane-server end to end on the throwaway cluster: link file, new book, addresses with
# umlauts, quotes, line breaks and NULLs written by psql, server -> file -> second server
# schema -> file; both files must hold the same rows (compared by the sqlcipher tool).
set -euo pipefail
tool="$1" state="$2" cli="$3"
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
sock=$(cat "$state")
fail() { echo "FEHLER: $*" >&2; exit 1; }

"$tool" --help | grep -q "herunterladen" || fail "--help nennt die Befehle nicht"
"$tool" gibtsnicht 2>/dev/null && fail "ein unbekannter Befehl wurde angenommen"
if "$tool" verknuepfen "$dir/x.QVS" host="$sock" password=geheim 2>"$dir/err"; then
  fail "ein Kennwort wurde angenommen"
fi
grep -q "Kennwort darf nicht" "$dir/err" || fail "keine deutsche Meldung zum Kennwort: $(cat "$dir/err")"
[ ! -e "$dir/x.QVS" ] || fail "Verknüpfungsdatei trotz Kennwort geschrieben"

schema1="rt$$a" schema2="rt$$b"
"$tool" verknuepfen "$dir/A.QVS" host="$sock" dbname=qvtest user=qv schema="$schema1" >/dev/null
"$tool" verknuepfen "$dir/B.QVS" host="$sock" dbname=qvtest user=qv schema="$schema2" >/dev/null
grep -q "^schema = $schema1" "$dir/A.QVS" || fail "Schema fehlt in der Verknüpfungsdatei"
echo "geheim" | "$tool" anlegen "$dir/A.QVS" >/dev/null
echo "" | "$tool" anlegen "$dir/A.QVS" 2>"$dir/err" && fail "ein zweites Anlegen im selben Schema"
grep -q "enthält bereits Tabellen" "$dir/err" || fail "Meldung beim zweiten Anlegen: $(cat "$dir/err")"
"$tool" pruefen "$dir/A.QVS" | grep -q "in Ordnung" || fail "neues Buch nicht in Ordnung"

psql -q -h "$sock" -U qv qvtest -v ON_ERROR_STOP=1 <<SQL
SET search_path = "$schema1";
INSERT INTO "Daten" ("Zuname", "Vorname", "Hinweis", "Geschlecht")
  SELECT 'Müller ' || i, CASE WHEN i % 5 = 0 THEN NULL ELSE 'Jürgen''s "Zweit"' END,
         E'Zeile 1\nZeile 2', i % 3 FROM generate_series(1, 250) i;
DELETE FROM "Daten" WHERE "IDNo" IN (7, 8, 9);
INSERT INTO "Users" ("Name", "Password", "Level") VALUES ('Straße', '', 2);
CREATE TABLE "StraßeSuche" (LIKE "adminSuche" INCLUDING ALL);
INSERT INTO "adminSuche" ("IDNo", "Zuname") SELECT "IDNo", "Zuname" FROM "Daten" WHERE "IDNo" > 240 ORDER BY "IDNo" DESC;
SQL
"$tool" pruefen "$dir/A.QVS" >/dev/null || fail "Buch mit zweitem Benutzer nicht in Ordnung"

"$tool" herunterladen "$dir/A.QVS" "$dir/a.MDB" 2>/dev/null | grep -q "Zeilen kopiert und geprüft" || fail "herunterladen"
"$tool" herunterladen "$dir/A.QVS" "$dir/a.MDB" 2>/dev/null && fail "eine vorhandene Datei wurde überschrieben"
"$tool" hochladen "$dir/a.MDB" "$dir/B.QVS" 2>/dev/null | grep -q "Zeilen kopiert" || fail "hochladen"
"$tool" herunterladen "$dir/B.QVS" "$dir/b.MDB" >/dev/null 2>&1 || fail "zweites herunterladen"

dump() {
  "$cli" "$1" <<SQL
PRAGMA key = 't3u8k2o7v4b';
PRAGMA cipher_page_size = 4096;
.mode insert Daten
SELECT * FROM Daten ORDER BY IDNo;
.mode insert Users
SELECT UserID, Name, Password, Level FROM Users ORDER BY UserID;
.mode insert adminSuche
SELECT * FROM adminSuche ORDER BY rowid;
SQL
}
dump "$dir/a.MDB" >"$dir/a.txt"
dump "$dir/b.MDB" >"$dir/b.txt"
[ "$(grep -c '^INSERT INTO "\?Daten"\? ' "$dir/a.txt")" = 247 ] || fail "Anzahl der Adressen: $(grep -c Daten "$dir/a.txt")"
grep -q "Jürgen''s" "$dir/a.txt" || fail "Umlaute oder Anführungszeichen verloren"
cmp -s "$dir/a.txt" "$dir/b.txt" || { diff "$dir/a.txt" "$dir/b.txt" | head; fail "Rundreise verändert Zeilen"; }
psql -q -h "$sock" -U qv qvtest -c "DROP SCHEMA \"$schema1\" CASCADE; DROP SCHEMA \"$schema2\" CASCADE" >/dev/null
