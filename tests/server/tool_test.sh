#!/usr/bin/env bash
# quorvane-server end to end on the throwaway cluster: link file, new book, addresses with
# umlauts, quotes, line breaks and NULLs written by psql, server -> file -> second server
# schema -> file; both files must hold the same rows (compared by the sqlcipher tool). Links to
# other computers are verified; pruefen lists every problem; a backup comes back unchanged.
set -euo pipefail
tool="$1" state="$2" cli="$3"
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
sock=$(cat "$state")
fail() { echo "FEHLER: $*" >&2; exit 1; }

# Into a file: grep -q would stop reading early, and pipefail would count the writer's SIGPIPE.
"$tool" --help >"$dir/help" || fail "--help"
grep -q "herunterladen" "$dir/help" || fail "--help nennt die Befehle nicht"
"$tool" gibtsnicht 2>/dev/null && fail "ein unbekannter Befehl wurde angenommen"
if "$tool" verknuepfen "$dir/x.QVS" host="$sock" password=geheim 2>"$dir/err"; then
  fail "ein Kennwort wurde angenommen"
fi
grep -q "Kennwort darf nicht" "$dir/err" || fail "keine deutsche Meldung zum Kennwort: $(cat "$dir/err")"
[ ! -e "$dir/x.QVS" ] || fail "Verknüpfungsdatei trotz Kennwort geschrieben"

# A server on another computer: verify-full unless the administrator says otherwise on purpose.
"$tool" verknuepfen "$dir/R.QVS" host=db.buero.example dbname=adressen schema=buch >/dev/null
grep -q "^sslmode = verify-full$" "$dir/R.QVS" || fail "kein sslmode=verify-full: $(cat "$dir/R.QVS")"
if "$tool" verknuepfen "$dir/R2.QVS" host=db.buero.example sslmode=require schema=buch 2>"$dir/err"; then
  fail "sslmode=require für einen anderen Computer angenommen"
fi
grep -q -- "--ohne-pruefung" "$dir/err" || fail "Meldung ohne Ausweg: $(cat "$dir/err")"
[ ! -e "$dir/R2.QVS" ] || fail "Verknüpfungsdatei ohne Prüfung geschrieben"
"$tool" verknuepfen --ohne-pruefung "$dir/R3.QVS" host=192.0.2.7 sslmode=disable schema=buch \
  >/dev/null 2>"$dir/err" || fail "--ohne-pruefung nicht angenommen"
grep -q "^Warnung" "$dir/err" || fail "keine Warnung bei --ohne-pruefung"
grep -q "^unverified = yes$" "$dir/R3.QVS" || fail "Erlaubnis fehlt in der Datei: $(cat "$dir/R3.QVS")"
"$tool" verknuepfen "$dir/L.QVS" host="$sock" schema=buch >/dev/null
grep -q "sslmode" "$dir/L.QVS" && fail "sslmode für den eigenen Computer geschrieben"

schema1="rt$$a" schema2="rt$$b" schema3="rt$$c"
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

# pruefen names every problem of one run: a function, an index and a right.
"$tool" verknuepfen "$dir/C.QVS" host="$sock" dbname=qvtest user=qv schema="$schema3" >/dev/null
echo "" | "$tool" anlegen "$dir/C.QVS" >/dev/null
psql -q -h "$sock" -U qv qvtest -v ON_ERROR_STOP=1 <<SQL
SET search_path = "$schema3";
DROP FUNCTION qv_match(text, text);
DROP INDEX "IZuname";
GRANT SELECT, UPDATE ON "Users" TO PUBLIC;
SQL
"$tool" pruefen "$dir/C.QVS" >"$dir/check" && fail "ein beschädigtes Buch war in Ordnung"
grep -q '^Die Funktion "qv_match(text, text)" fehlt.$' "$dir/check" || fail "Funktion: $(cat "$dir/check")"
grep -q '^Der Index "IZuname" der Tabelle "Daten" fehlt.$' "$dir/check" || fail "Index: $(cat "$dir/check")"
grep -q '^Die Tabelle "Users" ist zusätzlich für PUBLIC freigegeben (SELECT, UPDATE).$' "$dir/check" \
  || fail "Recht: $(cat "$dir/check")"
[ "$(wc -l <"$dir/check")" = 3 ] || fail "mehr als die drei Probleme: $(cat "$dir/check")"

# A backup with pg_dump, put back into the emptied schema: the same rows, and the search works.
"$tool" sichern "$dir/A.QVS" "$dir/a.dump" >/dev/null || fail "sichern"
"$tool" sichern "$dir/A.QVS" "$dir/a.dump" 2>/dev/null && fail "eine vorhandene Sicherung wurde überschrieben"
"$tool" zuruecklegen "$dir/a.dump" "$dir/A.QVS" 2>"$dir/err" && fail "in ein volles Schema zurückgelegt"
grep -q "enthält bereits Tabellen" "$dir/err" || fail "Meldung beim vollen Schema: $(cat "$dir/err")"
"$tool" zuruecklegen "$dir/a.dump" "$dir/B.QVS" 2>"$dir/err" && fail "in ein fremdes Schema zurückgelegt"
psql -q -h "$sock" -U qv qvtest -c "DROP SCHEMA \"$schema1\" CASCADE; CREATE SCHEMA \"$schema1\"" >/dev/null
"$tool" zuruecklegen "$dir/a.dump" "$dir/A.QVS" | grep -q "in Ordnung" || fail "zuruecklegen"
"$tool" herunterladen "$dir/A.QVS" "$dir/c.MDB" >/dev/null 2>&1 || fail "herunterladen nach dem Zurücklegen"
dump "$dir/c.MDB" >"$dir/c.txt"
cmp -s "$dir/a.txt" "$dir/c.txt" || { diff "$dir/a.txt" "$dir/c.txt" | head; fail "Sicherung verändert Zeilen"; }
found=$(psql -qtA -h "$sock" -U qv qvtest -c "SET search_path = \"$schema1\"; SELECT count(*) FROM \"Daten\" WHERE qv_match(\"Zuname\", 'MÜLLER 1#')")
[ "$found" = 10 ] || fail "Suche nach dem Zurücklegen: $found"

psql -q -h "$sock" -U qv qvtest -c "DROP SCHEMA \"$schema1\" CASCADE; DROP SCHEMA \"$schema2\" CASCADE; DROP SCHEMA \"$schema3\" CASCADE" >/dev/null

# A book whose users sign in to the server: admin needs a password, the link file says so, and
# the server takes admin's own password (and no other) for his own role.
schema4="rt$$d"
"$tool" verknuepfen "$dir/D.QVS" host="$sock" dbname=qvtest user=qv schema="$schema4" >/dev/null
echo "" | "$tool" anlegen --server-anmeldung "$dir/D.QVS" 2>"$dir/err" && fail "ein leeres Kennwort für admin angenommen"
grep -q "braucht für \"admin\" ein Kennwort" "$dir/err" || fail "Meldung zum leeren Kennwort: $(cat "$dir/err")"
echo "geheim" | "$tool" anlegen --server-anmeldung "$dir/D.QVS" >/dev/null || fail "anlegen --server-anmeldung"
grep -q "^guarded = yes$" "$dir/D.QVS" || fail "guarded fehlt in der Verknüpfungsdatei: $(cat "$dir/D.QVS")"
book="qvtest/$schema4"
roles="\"$book\", \"$book:administrator\", \"$book:superbenutzer\", \"$book:normalbenutzer\", \"$book:gast\", \"$book/admin\""
psql -q -h "$sock" -U qv qvtest -c "GRANT qv_passwort TO \"$book:administrator\"" >/dev/null
count=$(PGPASSWORD=geheim psql -qtA -h "$sock" -U "$book/admin" qvtest -c "SELECT count(*) FROM \"$schema4\".\"Users\"")
[ "$count" = 1 ] || fail "admin meldet sich nicht mit seinem Kennwort an: $count"
PGPASSWORD=falsch psql -qtA -h "$sock" -U "$book/admin" qvtest -c "SELECT 1" >/dev/null 2>&1 \
  && fail "ein falsches Kennwort wurde angenommen"
psql -q -h "$sock" -U qv qvtest -c "DROP OWNED BY $roles CASCADE; DROP ROLE $roles" >/dev/null

# An existing book of the earlier form is turned into one whose users sign in to the server:
# a new password per user from standard input, the hashes gone, the rights checked by pruefen.
schema5="rt$$e"
"$tool" verknuepfen "$dir/E.QVS" host="$sock" dbname=qvtest user=qv schema="$schema5" >/dev/null
echo "alt" | "$tool" anlegen "$dir/E.QVS" >/dev/null
psql -q -h "$sock" -U qv qvtest -v ON_ERROR_STOP=1 <<SQL
SET search_path = "$schema5";
INSERT INTO "Users" ("Name", "Password", "Level") VALUES ('Straße', 'irgendein-hash', 2);
CREATE TABLE "StraßeSuche" (LIKE "adminSuche" INCLUDING ALL);
SQL
printf 'a-pw\n' | "$tool" umstellen "$dir/E.QVS" 2>"$dir/err" && fail "umstellen ohne Kennwort für jeden Benutzer"
grep -q "braucht ein Kennwort" "$dir/err" || fail "Meldung zum fehlenden Kennwort: $(cat "$dir/err")"
grep -q "guarded" "$dir/E.QVS" && fail "Verknüpfungsdatei trotz Fehler umgestellt"
printf 'a-pw\nst-pw\n' | "$tool" umstellen "$dir/E.QVS" >/dev/null || fail "umstellen"
grep -q "^guarded = yes$" "$dir/E.QVS" || fail "guarded fehlt nach dem Umstellen"
"$tool" pruefen "$dir/E.QVS" | grep -q "in Ordnung" || fail "umgestelltes Buch nicht in Ordnung: $("$tool" pruefen "$dir/E.QVS")"
printf 'x\nx\n' | "$tool" umstellen "$dir/E.QVS" 2>/dev/null && fail "zweimal umgestellt"
book="qvtest/$schema5"
psql -q -h "$sock" -U qv qvtest -c "GRANT qv_passwort TO \"$book:normalbenutzer\"" >/dev/null
PGPASSWORD=st-pw psql -q -h "$sock" -U "$book/straße" qvtest -v ON_ERROR_STOP=1 \
  -c "INSERT INTO \"$schema5\".\"Daten\" (\"Zuname\") VALUES ('Neu')" >/dev/null \
  || fail "Straße schreibt nach dem Umstellen nicht mit ihrem Kennwort"
PGPASSWORD=falsch psql -qtA -h "$sock" -U "$book/straße" qvtest -c "SELECT 1" >/dev/null 2>&1 \
  && fail "ein falsches Kennwort wurde nach dem Umstellen angenommen"
hashes=$(psql -qtA -h "$sock" -U qv qvtest -c "SELECT count(*) FROM \"$schema5\".\"Users\" WHERE \"Password\" <> ''")
[ "$hashes" = 0 ] || fail "Kennwort-Hashes nach dem Umstellen: $hashes"
psql -q -h "$sock" -U qv qvtest -c "GRANT qv_passwort TO \"$book:administrator\"" >/dev/null
signs_in() { # role password: whether the server lets the role in with that password
  PGPASSWORD="$2" psql -qtA -h "$sock" -U "$1" qvtest -c "SELECT 1" >/dev/null 2>&1
}
rows() { psql -qtA -h "$sock" -U qv qvtest -c "SELECT count(*) FROM \"$1\".\"Daten\""; }

# A guarded book made before the CardDAV sync: pruefen names the missing tables, umstellen adds
# them, and only then is it in order again.
psql -q -h "$sock" -U qv qvtest -c "DROP TABLE \"$schema5\".\"CardDav\", \"$schema5\".\"CardDavKarten\"" >/dev/null
"$tool" pruefen "$dir/E.QVS" >"$dir/check" 2>/dev/null && fail "ein Buch ohne CardDAV-Tabellen war in Ordnung"
grep -q '^Die Tabelle "CardDav" für den CardDAV-Abgleich fehlt' "$dir/check" || fail "fehlende CardDAV-Tabelle: $(cat "$dir/check")"
"$tool" umstellen "$dir/E.QVS" </dev/null | grep -q "CardDAV-Abgleich ergänzt" || fail "umstellen ergänzt die CardDAV-Tabellen nicht"
"$tool" pruefen "$dir/E.QVS" | grep -q "in Ordnung" || fail "nach dem Ergänzen nicht in Ordnung: $("$tool" pruefen "$dir/E.QVS")"
PGPASSWORD=st-pw psql -q -h "$sock" -U "$book/straße" qvtest -v ON_ERROR_STOP=1 \
  -c "INSERT INTO \"$schema5\".\"CardDav\" (\"Url\") VALUES ('https://dav.example/b/')" >/dev/null \
  || fail "eine Normalbenutzerin schreibt die ergänzte CardDAV-Tabelle nicht"

# Down into a new book file: the server's passwords cannot go along, so each user's password
# in the file is read from standard input; none stays empty.
printf 'a-datei\n' | "$tool" herunterladen "$dir/E.QVS" "$dir/e.MDB" >/dev/null 2>"$dir/err" \
  && fail "herunterladen ohne Kennwort für jeden Benutzer"
grep -q "braucht ein Kennwort" "$dir/err" || fail "Meldung zum fehlenden Kennwort: $(cat "$dir/err")"
[ ! -e "$dir/e.MDB" ] || fail "Datei trotz fehlendem Kennwort geschrieben"
printf 'a-datei\nst-datei\n' | "$tool" herunterladen "$dir/E.QVS" "$dir/e.MDB" >/dev/null 2>&1 \
  || fail "herunterladen eines Buchs mit Anmeldung am Server"
# Each user's stored hash is the password typed for him (PBKDF2-HMAC-SHA256, recomputed here).
"$cli" "$dir/e.MDB" >"$dir/users" <<SQL
PRAGMA key = 't3u8k2o7v4b';
PRAGMA cipher_page_size = 4096;
.mode list
SELECT Name || '|' || Password FROM Users ORDER BY UserID;
SQL
python3 - "$dir/users" <<'PY' || fail "Kennwörter in der heruntergeladenen Datei: $(cat "$dir/users")"
import base64, hashlib, sys
typed = {"admin": "a-datei", "Straße": "st-datei"}
found = {}
for line in open(sys.argv[1], encoding="utf-8"):
    if "|" in line:
        name, stored = line.rstrip("\n").split("|", 1)
        found[name] = stored
assert set(found) == set(typed), found
for name, stored in found.items():
    assert stored.startswith("$q2$") and stored[20] == "$", stored
    digest = hashlib.pbkdf2_hmac("sha256", typed[name].encode(), base64.b64decode(stored[4:20]), 600000, 18)
    assert base64.b64encode(digest).decode() == stored[21:], name
PY

# Up again with --server-anmeldung: first every password (one missing: nothing made), then
# the copy, and the book guarded with each user's own sign-in.
schema6="rt$$f"
"$tool" verknuepfen "$dir/F.QVS" host="$sock" dbname=qvtest user=qv schema="$schema6" >/dev/null
printf 'f-admin\n' | "$tool" hochladen --server-anmeldung "$dir/e.MDB" "$dir/F.QVS" >/dev/null 2>"$dir/err" \
  && fail "hochladen --server-anmeldung ohne Kennwort für jeden Benutzer"
grep -q "braucht ein Kennwort" "$dir/err" || fail "Meldung beim Hochladen: $(cat "$dir/err")"
[ "$(psql -qtA -h "$sock" -U qv qvtest -c "SELECT count(*) FROM pg_namespace WHERE nspname = '$schema6'")" = 0 ] \
  || fail "Schema nach gescheitertem Hochladen geblieben"
# A failure after the copy (a user without his result table) leaves the administrator's own
# schema as empty as it was.
cp "$dir/e.MDB" "$dir/kaputt.MDB"
"$cli" "$dir/kaputt.MDB" >/dev/null <<SQL
PRAGMA key = 't3u8k2o7v4b';
PRAGMA cipher_page_size = 4096;
DROP TABLE "StraßeSuche";
SQL
psql -q -h "$sock" -U qv qvtest -c "CREATE SCHEMA \"$schema6\"" >/dev/null
printf 'f-admin\nf-st\n' | "$tool" hochladen --server-anmeldung "$dir/kaputt.MDB" "$dir/F.QVS" >/dev/null 2>"$dir/err" \
  && fail "ein Buch ohne Ergebnistabelle wurde umgestellt"
grep -q "nicht in Ordnung" "$dir/err" || fail "Meldung zum kaputten Buch: $(cat "$dir/err")"
left=$(psql -qtA -h "$sock" -U qv qvtest -c "SELECT (SELECT count(*) FROM pg_class c JOIN pg_namespace n ON n.oid = c.relnamespace WHERE n.nspname = '$schema6') + (SELECT count(*) FROM pg_proc p JOIN pg_namespace n ON n.oid = p.pronamespace WHERE n.nspname = '$schema6') + (SELECT count(*) FROM pg_namespace WHERE nspname = '$schema6') - 1")
[ "$left" = 0 ] || fail "Reste im Schema nach gescheitertem Hochladen: $left"
printf 'f-admin\nf-st\n' | "$tool" hochladen --server-anmeldung "$dir/e.MDB" "$dir/F.QVS" >/dev/null 2>&1 \
  || fail "hochladen --server-anmeldung"
grep -q "^guarded = yes$" "$dir/F.QVS" || fail "guarded fehlt nach dem Hochladen"
"$tool" pruefen "$dir/F.QVS" | grep -q "in Ordnung" || fail "hochgeladenes Buch nicht in Ordnung: $("$tool" pruefen "$dir/F.QVS")"
[ "$(rows "$schema6")" = "$(rows "$schema5")" ] || fail "Adressen nach dem Hochladen: $(rows "$schema6")"
fbook="qvtest/$schema6"
psql -q -h "$sock" -U qv qvtest -c "GRANT qv_passwort TO \"$fbook:normalbenutzer\", \"$fbook:administrator\"" >/dev/null
signs_in "$fbook/admin" f-admin || fail "admin meldet sich nach dem Hochladen nicht an"
PGPASSWORD=f-st psql -q -h "$sock" -U "$fbook/straße" qvtest -v ON_ERROR_STOP=1 \
  -c "INSERT INTO \"$schema6\".\"Daten\" (\"Zuname\") VALUES ('Hoch')" >/dev/null \
  || fail "Straße schreibt nach dem Hochladen nicht mit ihrem Kennwort"
signs_in "$fbook/straße" st-datei && fail "das Kennwort der Datei gilt auf dem Server"
froles="\"$fbook\", \"$fbook:administrator\", \"$fbook:superbenutzer\", \"$fbook:normalbenutzer\", \"$fbook:gast\", \"$fbook/admin\", \"$fbook/straße\""
psql -q -h "$sock" -U qv qvtest -c "DROP OWNED BY $froles CASCADE; DROP ROLE $froles" >/dev/null

# A backup of a guarded book, put back into its emptied schema: the rights come back, admin
# (whose sign-in the server kept) signs in with his password, Straße (whose sign-in was lost)
# with the new one from standard input, and a sign-in of nobody in the book is gone.
# The backup also holds a function changed behind the tool's back and one nobody made: after
# the restore the owner's functions are the program's own and nobody may call the stranger.
psql -q -h "$sock" -U qv qvtest -v ON_ERROR_STOP=1 >/dev/null <<SQL
SET search_path = "$schema5";
CREATE OR REPLACE FUNCTION qv_set_password(p_secret text) RETURNS void LANGUAGE sql
  SECURITY DEFINER AS 'SELECT NULL::void';
CREATE FUNCTION hintertuer() RETURNS integer LANGUAGE sql SECURITY DEFINER AS 'SELECT 1';
SQL
before=$(rows "$schema5")
"$tool" sichern "$dir/E.QVS" "$dir/e.dump" >/dev/null || fail "sichern eines Buchs mit Anmeldung am Server"
psql -q -h "$sock" -U qv qvtest -v ON_ERROR_STOP=1 >/dev/null <<SQL
DROP SCHEMA "$schema5" CASCADE;
CREATE SCHEMA "$schema5";
DROP ROLE "$book/straße";
CREATE ROLE "$book/alt" LOGIN PASSWORD 'alt-pw' IN ROLE "$book:administrator";
SQL
printf '' | "$tool" zuruecklegen "$dir/e.dump" "$dir/E.QVS" >/dev/null 2>"$dir/err" \
  && fail "zurückgelegt ohne Kennwort für die fehlende Anmeldung"
grep -q "braucht ein Kennwort" "$dir/err" || fail "Meldung beim Zurücklegen: $(cat "$dir/err")"
[ "$(psql -qtA -h "$sock" -U qv qvtest -c "SELECT count(*) FROM pg_class c JOIN pg_namespace n ON n.oid = c.relnamespace WHERE n.nspname = '$schema5'")" = 0 ] \
  || fail "Schema nach gescheitertem Zurücklegen nicht leer"
printf 'st-zurueck\n' | "$tool" zuruecklegen "$dir/e.dump" "$dir/E.QVS" >"$dir/out" 2>"$dir/err" \
  || fail "zuruecklegen eines Buchs mit Anmeldung am Server: $(cat "$dir/err")"
grep -q "in Ordnung" "$dir/out" || fail "zurückgelegtes Buch nicht in Ordnung: $(cat "$dir/out")"
[ "$(rows "$schema5")" = "$before" ] || fail "Adressen nach dem Zurücklegen: $(rows "$schema5")"
signs_in "$book/admin" a-pw || fail "admin meldet sich nach dem Zurücklegen nicht mit seinem Kennwort an"
PGPASSWORD=st-zurueck psql -q -h "$sock" -U "$book/straße" qvtest -v ON_ERROR_STOP=1 \
  -c "INSERT INTO \"$schema5\".\"Daten\" (\"Zuname\") VALUES ('Zurück')" >/dev/null \
  || fail "Straße schreibt nach dem Zurücklegen nicht mit ihrem neuen Kennwort"
[ "$(psql -qtA -h "$sock" -U qv qvtest -c "SELECT count(*) FROM pg_roles WHERE rolname = '$book/alt'")" = 0 ] \
  || fail "eine Anmeldung ohne Benutzer blieb nach dem Zurücklegen"
own=$(psql -qtA -h "$sock" -U qv qvtest -c "SELECT prosrc LIKE '%ALTER ROLE%' FROM pg_proc WHERE oid = '\"$schema5\".qv_set_password(text)'::regprocedure")
[ "$own" = t ] || fail "die geänderte Funktion blieb nach dem Zurücklegen"
stranger=$(psql -qtA -h "$sock" -U qv qvtest -c "SELECT has_function_privilege('$book/admin', '\"$schema5\".hintertuer()', 'EXECUTE')")
[ "$stranger" = f ] || fail "eine fremde Funktion ist nach dem Zurücklegen aufrufbar"

# A backup whose user has a level the program does not know puts nothing back.
psql -q -h "$sock" -U qv qvtest -c "UPDATE \"$schema5\".\"Users\" SET \"Level\" = 7 WHERE \"Name\" = 'Straße'" >/dev/null
"$tool" sichern "$dir/E.QVS" "$dir/e7.dump" >/dev/null || fail "sichern mit Rechtestufe 7"
psql -q -h "$sock" -U qv qvtest -c "DROP SCHEMA \"$schema5\" CASCADE; CREATE SCHEMA \"$schema5\"" >/dev/null
"$tool" zuruecklegen "$dir/e7.dump" "$dir/E.QVS" </dev/null >/dev/null 2>"$dir/err" \
  && fail "eine Sicherung mit Rechtestufe 7 wurde zurückgelegt"
grep -q "unbekannte Rechtestufe 7" "$dir/err" || fail "Meldung zur Rechtestufe: $(cat "$dir/err")"
[ "$(psql -qtA -h "$sock" -U qv qvtest -c "SELECT count(*) FROM pg_class c JOIN pg_namespace n ON n.oid = c.relnamespace WHERE n.nspname = '$schema5'")" = 0 ] \
  || fail "Schema nach der Rechtestufe 7 nicht leer"

roles="\"$book\", \"$book:administrator\", \"$book:superbenutzer\", \"$book:normalbenutzer\", \"$book:gast\", \"$book/admin\", \"$book/straße\""
psql -q -h "$sock" -U qv qvtest -c "DROP OWNED BY $roles CASCADE; DROP ROLE $roles" >/dev/null

# The same round as README's database administrator, a role with CREATEROLE that owns its
# database and is no superuser: made, backed up, put back, down into a file and up again.
adm="verwalter_$$" db="adressen_$$" schema7="buch"
psql -q -h "$sock" -U qv qvtest -v ON_ERROR_STOP=1 >/dev/null <<SQL
CREATE ROLE "$adm" LOGIN CREATEROLE;
CREATE DATABASE "$db" OWNER "$adm";
REVOKE ALL ON DATABASE "$db" FROM PUBLIC;
SQL
gbook="$db/$schema7"
groles="\"$gbook\", \"$gbook:administrator\", \"$gbook:superbenutzer\", \"$gbook:normalbenutzer\", \"$gbook:gast\", \"$gbook/admin\""
cleanup_admin() {
  psql -q -h "$sock" -U qv "$db" -c "DROP OWNED BY $groles CASCADE" >/dev/null 2>&1 || true
  psql -q -h "$sock" -U qv qvtest -c "DROP DATABASE IF EXISTS \"$db\" WITH (FORCE)" >/dev/null 2>&1 || true
  psql -q -h "$sock" -U qv qvtest -c "DROP ROLE IF EXISTS $groles, \"$gbook/neu\", \"$adm\"" >/dev/null 2>&1 || true
  rm -rf "$dir"
}
trap cleanup_admin EXIT
"$tool" verknuepfen "$dir/G.QVS" host="$sock" dbname="$db" user="$adm" schema="$schema7" >/dev/null
echo "g-admin" | "$tool" anlegen --server-anmeldung "$dir/G.QVS" >/dev/null || fail "anlegen als Verwalter"
psql -q -h "$sock" -U qv "$db" -c "GRANT qv_passwort TO \"$gbook:administrator\"" >/dev/null
"$tool" sichern "$dir/G.QVS" "$dir/g.dump" >/dev/null || fail "sichern als Verwalter"
psql -q -h "$sock" -U "$adm" "$db" -c "SELECT 1 FROM $schema7.\"Daten\"" >/dev/null 2>&1 \
  && fail "der Verwalter liest das Buch nach dem Sichern selbst"
psql -q -h "$sock" -U qv "$db" -v ON_ERROR_STOP=1 >/dev/null <<SQL
DROP SCHEMA "$schema7" CASCADE;
CREATE SCHEMA "$schema7" AUTHORIZATION "$adm";
SQL
"$tool" zuruecklegen "$dir/g.dump" "$dir/G.QVS" </dev/null | grep -q "in Ordnung" || fail "zuruecklegen als Verwalter"
signs_in "$gbook/admin" g-admin || fail "admin meldet sich nach dem Zurücklegen als Verwalter nicht an"
printf 'g-datei\n' | "$tool" herunterladen "$dir/G.QVS" "$dir/g.MDB" >/dev/null 2>"$dir/err" \
  || fail "herunterladen als Verwalter: $(cat "$dir/err")"
"$tool" verknuepfen "$dir/H.QVS" host="$sock" dbname="$db" user="$adm" schema="neu" >/dev/null
printf 'h-admin\n' | "$tool" hochladen --server-anmeldung "$dir/g.MDB" "$dir/H.QVS" >/dev/null 2>"$dir/err" \
  || fail "hochladen --server-anmeldung als Verwalter: $(cat "$dir/err")"
"$tool" pruefen "$dir/H.QVS" | grep -q "in Ordnung" || fail "als Verwalter hochgeladenes Buch: $("$tool" pruefen "$dir/H.QVS")"
members=$(psql -qtA -h "$sock" -U qv "$db" -c "SELECT count(*) FROM pg_auth_members m JOIN pg_roles r ON r.oid = m.roleid WHERE r.rolname IN ('$gbook', '$db/neu')")
[ "$members" = 0 ] || fail "der Verwalter blieb Mitglied einer Besitzerrolle: $members"
hroles="\"$db/neu\", \"$db/neu:administrator\", \"$db/neu:superbenutzer\", \"$db/neu:normalbenutzer\", \"$db/neu:gast\", \"$db/neu/admin\""
psql -q -h "$sock" -U qv "$db" -c "DROP OWNED BY $hroles CASCADE; DROP ROLE $hroles" >/dev/null
