/*
 * Keeps an address book in one schema of a PostgreSQL database and speaks to it through libpq. A
 * statement in the file engine's style goes through ToServerSql, which needs the name map of
 * Names(), and then to Exec; failures come back as German texts under the file engine's error
 * numbers. Connect opens the connection and runs Session on it, and EnsureConnected runs Session
 * again after a reset, because role, search path, lock timeout and LISTEN end with the server
 * session. Transaction flags, prepared statements and queued rows are shared state that such a
 * reset discards together. Changes are made known to other connections by NOTIFY on a channel
 * named after the schema, and ChangedElsewhere collects these notices.
 */
#include <libpq-fe.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "storage/BookSchema.h"
#include "storage/GeneralCollation.h"
#include "storage/file/EngineSupport.h"
#include "storage/server/PgEngine.h"

namespace qv {

using namespace detail;

namespace detail {

// Works byte by byte, so the byte length stays the same, which ServerError relies on when it maps
// positions back. A letter of several UTF-8 bytes is not folded: "Ä" and "ä" stay different. The
// cast is needed because tolower is undefined for negative values.
std::string Lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

std::string Trim(const std::string& s) {
    // The kept part is the half-open range from b to e. A text of nothing but white space ends
    // with b equal to e and gives an empty string.
    size_t b = 0, e = s.size();
    while (b < e && std::isspace(static_cast<unsigned char>(s[b]))) ++b;
    while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1]))) --e;
    return s.substr(b, e - b);
}

}  // namespace detail

namespace {

// A value of libpq's options list, or empty.
std::string OptionValue(const PQconninfoOption* options, const char* keyword) {
    // The list ends with an entry whose keyword is null. A null list, an unknown keyword and an
    // unset value all give an empty string, so callers cannot tell these apart.
    for (const PQconninfoOption* o = options; o != nullptr && o->keyword != nullptr; ++o)
        if (std::strcmp(o->keyword, keyword) == 0) return o->val ? o->val : "";
    return {};
}

// A number as the server writes it in text form.
std::int64_t ParseInt(const char* text) {
    // Only a text of exactly one letter counts as a truth value; anything longer goes on to the
    // number parser.
    if (text != nullptr && (text[0] == 't' || text[0] == 'f') && text[1] == '\0')
        return text[0] == 't';  // a truth value counts as 1 or 0, as in the file engine
    // A null pointer reads as 0, and so does a text without leading digits. Parsing stops at the
    // first character that does not fit, so "12.7" gives 12, and a number too large is clamped to
    // the limits of the type.
    return std::strtoll(text ? text : "0", nullptr, 10);
}

// Collation, pattern translation and pattern function of a book's schema. The pattern means
// what the file engine's qv_match means: * any run, ? one letter, # one digit, [list],
// [!list], ranges; letter case ignored (lower case, ß as ss, on both sides).
const char* const kSchemaObjects[] = {
    "CREATE COLLATION IF NOT EXISTS general (provider = icu, locale = 'de-u-ks-level2', "
    "deterministic = false)",
    R"SQL(CREATE OR REPLACE FUNCTION qv_pattern_regex(p text) RETURNS text
LANGUAGE plpgsql IMMUTABLE STRICT AS $f$
DECLARE
  s text := lower(p COLLATE "und-x-icu");
  n int := char_length(s);
  i int := 1;
  c text;
  r text := '^';
  j int;
  close int;
  neg boolean;
  cls text;
  multi boolean;
  a text;
  b text;
BEGIN
  WHILE i <= n LOOP
    c := substr(s, i, 1);
    IF c = '*' THEN r := r || '.*'; i := i + 1;
    ELSIF c = '?' THEN r := r || '.'; i := i + 1;
    ELSIF c = '#' THEN r := r || '[0-9]'; i := i + 1;
    ELSIF c = '[' AND strpos(substr(s, i + 1), ']') > 0 THEN
      close := i + strpos(substr(s, i + 1), ']');
      j := i + 1; neg := false; cls := ''; multi := false;
      IF j < close AND substr(s, j, 1) = '!' THEN neg := true; j := j + 1; END IF;
      IF j = close AND NOT neg THEN
        i := close + 1;
        CONTINUE;
      END IF;
      WHILE j < close LOOP
        a := substr(s, j, 1);
        IF j + 2 < close AND substr(s, j + 1, 1) = '-' THEN
          b := substr(s, j + 2, 1);
          IF a > b COLLATE "C" THEN c := a; a := b; b := c; END IF;
          cls := cls || CASE WHEN a ~ '[[:alnum:]]' OR ascii(a) > 127 THEN a ELSE '\' || a END
                     || '-'
                     || CASE WHEN b ~ '[[:alnum:]]' OR ascii(b) > 127 THEN b ELSE '\' || b END;
          j := j + 3;
        ELSIF a = 'ß' THEN multi := true; j := j + 1;
        ELSE
          cls := cls || CASE WHEN a ~ '[[:alnum:]]' OR ascii(a) > 127 THEN a ELSE '\' || a END;
          j := j + 1;
        END IF;
      END LOOP;
      IF neg THEN
        r := r || CASE WHEN multi THEN '(?!ss)' ELSE '' END
               || CASE WHEN cls = '' THEN '.' ELSE '[^' || cls || ']' END;
      ELSIF multi THEN
        r := r || '(?:' || CASE WHEN cls = '' THEN '' ELSE '[' || cls || ']|' END || 'ss)';
      ELSE
        r := r || '[' || cls || ']';
      END IF;
      i := close + 1;
    ELSE
      IF c = 'ß' THEN r := r || 'ss';
      ELSIF c ~ '[[:alnum:]]' OR ascii(c) > 127 THEN r := r || c;
      ELSE r := r || '\' || c;
      END IF;
      i := i + 1;
    END IF;
  END LOOP;
  RETURN r || '$';
END
$f$)SQL",
    "CREATE OR REPLACE FUNCTION qv_match(t text, p text) RETURNS boolean LANGUAGE sql "
    "IMMUTABLE STRICT AS $f$ SELECT replace(lower(t COLLATE \"und-x-icu\"), 'ß', 'ss') ~ "
    "(qv_pattern_regex(p COLLATE \"C\") COLLATE \"und-x-icu\") $f$",
};

std::string ServerMessage(const char* text) {
    // libpq ends its messages with a line break, which would tear the German sentence that the
    // text is put into.
    std::string m = text ? text : "";
    while (!m.empty() && (m.back() == '\n' || m.back() == ' ')) m.pop_back();
    return m;
}

// The German description of a failed connection; libpq's own words follow in brackets.
EngineError ConnectError(pg_conn* conn) {
    // A failed connection carries no SQLSTATE, so the cause has to be found by searching libpq's
    // English wording. The order of the tests matters because one message can contain several of
    // the phrases; a text that matches none gets the general answer at the end.
    const std::string msg = ServerMessage(PQerrorMessage(conn));
    const std::string low = Lower(msg);
    const std::string detail = Detail(msg);
    const auto has = [&](const char* text) { return low.find(text) != std::string::npos; };
    // For a local socket the host is empty or a directory such as "/tmp", neither of which would
    // mean anything to a user as a server name.
    std::string host = PQhost(conn) ? PQhost(conn) : "";
    if (host.empty() || host.front() == '/') host = "dieser Computer";
    // A refused certificate is no network problem: say which server and why.
    if (has("certificate") || has("ssl error") || has("server common name") ||
        has("does not match host name") || has("root certificate file")) {
        // This text stays when no closer reason is found. The narrow reasons are tested before the
        // broad one: "certificate verify failed: certificate has expired" contains both phrases
        // and must be reported as expired, not as an unknown issuer.
        std::string why = "das Zertifikat des Servers wird nicht anerkannt";
        if (has("does not match") || has("common name") || has("subject alternative"))
            why = "das Zertifikat des Servers ist für einen anderen Namen ausgestellt";
        else if (has("expired"))
            why = "das Zertifikat des Servers ist abgelaufen";
        else if (has("not yet valid"))
            why = "das Zertifikat des Servers ist noch nicht gültig";
        else if (has("self-signed") || has("self signed") || has("unable to get local issuer") ||
                 has("certificate verify failed") || has("unknown ca"))
            why =
                "der Aussteller des Zertifikats ist unbekannt (keine vertrauenswürdige "
                "Zertifizierungsstelle)";
        else if (has("root certificate file"))
            why = "die Datei mit dem Stammzertifikat (sslrootcert) fehlt";
        return EngineError(
            kErrServerCertificate,
            "Die Verbindung zum Datenbank-Server " + Quote(host) + " wurde abgelehnt, weil " + why +
                ". Bitte wenden Sie sich an den Verwalter der Datenbank" + detail + ".");
    }
    // Tested before the database case, since a missing role and a missing database both read "does
    // not exist". The word "role" decides that the login is at fault.
    if (has("password authentication failed") || has("authentication failed") ||
        has("no password supplied") || has("no pg_hba.conf entry") ||
        (has("role") && has("does not exist")))
        return EngineError(kErrServerLogin,
                           "Die Anmeldung am Datenbank-Server ist gescheitert: Benutzer oder "
                           "Kennwort werden nicht angenommen" +
                               detail + ".");
    if (has("database") && has("does not exist"))
        return EngineError(
            kErrServerUnreachable,
            "Die Datenbank des Server-Adreßbuchs gibt es auf dem Server nicht" + detail + ".",
            true);
    // A message such as "permission denied for database" gets this far because it names a database
    // but lacks "does not exist".
    if (has("permission denied"))
        return EngineError(kErrAuth,
                           "Der Datenbank-Server erlaubt diesem Benutzer den Zugang zur "
                           "Datenbank nicht (fehlende Rechte)" +
                               detail + ".");
    return EngineError(kErrServerUnreachable,
                       "Der Datenbank-Server ist nicht erreichbar. Bitte prüfen Sie die "
                       "Netzwerkverbindung und ob der Server läuft" +
                           detail + ".",
                       true);
}

}  // namespace

// A failed statement: SQLSTATE to the file engine's numbers where users meet them.
EngineError ServerError(pg_conn* conn, const pg_result* res, const std::string& subject) {
    // An error without SQLSTATE did not come from the server's handling of the statement, so it is
    // treated as a lost connection. The test must stay first: the string built next from the same
    // field must not start from a null pointer.
    if (conn == nullptr || PQstatus(conn) == CONNECTION_BAD || res == nullptr ||
        PQresultErrorField(res, PG_DIAG_SQLSTATE) == nullptr)
        return EngineError(kErrServerLost, ServerConnectionLost(), true);
    const std::string state = PQresultErrorField(res, PG_DIAG_SQLSTATE);
    auto field = [&](int f) {
        const char* v = PQresultErrorField(res, f);
        return std::string(v ? v : "");
    };
    // The fields read here are optional in a server error; field() turns a missing one into an
    // empty string.
    const std::string msg = ServerMessage(PQresultErrorMessage(res));
    const std::string table = field(PG_DIAG_TABLE_NAME);
    const std::string constraint = field(PG_DIAG_CONSTRAINT_NAME);
    const std::string primary = field(PG_DIAG_MESSAGE_PRIMARY);
    // The first two characters of an SQLSTATE are its class. Tests for a whole class have to
    // follow those for single codes in it: 53100 is answered as a full disk before "53" catches
    // the rest, and 22001 as a text too long before "22".
    const auto starts = [&](const char* prefix) { return state.rfind(prefix, 0) == 0; };
    if (state == "23505") {
        // For a unique index the server reports the index name in the constraint field. A clash on
        // the user table's name index gets its own text; other clashes name the index.
        if (table == kTableUsers && Lower(constraint) == Lower(kIndexUserName))
            return EngineError(kErrDuplicate, DuplicateUserName());
        return EngineError(kErrDuplicate, "Der Wert im Index " + Quote(constraint) +
                                              " ist bereits vorhanden; doppelte Werte sind dort "
                                              "nicht erlaubt.");
    }
    // The constraint name is what CheckName gave the rule in AppendTable, so CheckText can find
    // the field and kind of rule from it. A name it does not recognise gets the general text.
    if (state == "23514")
        return EngineError(kErrOutOfRange, CheckText(constraint).value_or(BrokenRule()));
    if (state == "23502")
        return EngineError(kErrNotNull, MustHaveValue(field(PG_DIAG_COLUMN_NAME)));
    if (state == "22001") return EngineError(kErrOutOfRange, "Der Text ist zu lang für sein Feld.");
    // 55P03 is what a wait beyond the lock_timeout set in Session ends with. A deadlock, a
    // serialization failure and a cancelled statement get the same answer, and to the user they
    // all mean that someone else is using the book.
    if (state == "55P03" || state == "40P01" || state == "40001" || state == "57014")
        return EngineError(kErrBusy, BookLocked(), true);
    if (state == "53100")
        return EngineError(kErrFull,
                           "Der Datenträger des Datenbank-Servers ist voll. Die Änderung konnte "
                           "nicht gespeichert werden.");
    if (starts("53"))
        return EngineError(kErrNoMemory,
                           "Dem Datenbank-Server fehlen gerade die Mittel für diesen Befehl "
                           "(Speicher oder Verbindungen). Bitte versuchen Sie es später "
                           "erneut" +
                               Detail(primary) + ".",
                           true);
    if (state == "42P01") {
        // The server names the table in lower case; take its spelling from the statement.
        std::string name = subject;
        // For the message relation "adressen" does not exist, the name between the quotes is
        // adressen. If the statement says FROM Adressen, the search in its lower-case copy finds
        // the place, and the same range of the original yields Adressen. Without two quotes in the
        // message the whole subject serves as the name.
        const auto a = msg.find('"'), b = msg.find('"', a + 1);
        if (a != std::string::npos && b != std::string::npos) {
            name = msg.substr(a + 1, b - a - 1);
            const auto at = Lower(subject).find(Lower(name));
            if (at != std::string::npos) name = subject.substr(at, name.size());
        }
        return EngineError(kErrGeneric, TableMissing(name));
    }
    // The same code stands for syntax errors in general, so the wording decides. Other syntax
    // errors fall through to the last line.
    if (state == "42601" && msg.find("multiple commands") != std::string::npos)
        return EngineError(kErrMisuse, "Es ist nur eine SQL-Anweisung auf einmal erlaubt.");
    if (state == "42703")
        return EngineError(kErrGeneric, "Ein Feld ist nicht vorhanden" + Detail(primary) + ".");
    // Typical causes are a missing qv_match or general collation, which Session creates only when
    // called with create set. That is why the text points to the setup of the book and not to the
    // statement.
    if (state == "42883" || state == "42704" || state == "42P17" || state == "42P10" ||
        state == "42804" || state == "0A000")
        return EngineError(kErrServerSchema,
                           "Das Server-Adreßbuch ist auf dem Server nicht vollständig "
                           "eingerichtet oder beschädigt (eine Funktion, Sortierfolge oder ein "
                           "Index fehlt oder passt nicht). Bitte lassen Sie es vom Verwalter "
                           "mit \"quorvane-server pruefen\" untersuchen" +
                               Detail(primary) + ".");
    if (state == "42501")
        return EngineError(kErrAuth,
                           "Der Datenbank-Server erlaubt diesen Zugriff nicht (fehlende "
                           "Rechte)" +
                               Detail(primary) + ".");
    // A server that is shutting down still sends these codes over a working connection, so the
    // status test at the top does not catch them.
    if (starts("08") || state == "57P01" || state == "57P02" || state == "57P03")
        return EngineError(kErrServerLost, ServerConnectionLost(), true);
    if (starts("22"))
        return EngineError(kErrMismatch,
                           "Der Wert passt nicht zum Datentyp des Feldes" + Detail(primary) + ".");
    if (starts("25"))
        return EngineError(kErrMisuse,
                           "Der Befehl passt nicht zum Stand der laufenden "
                           "Transaktion" +
                               Detail(primary) + ".");
    // The primary message is preferred because it lacks the prefix and the additional lines of the
    // full text, which is used only when the primary one is empty.
    return EngineError(kErrGeneric, UnknownEngineError(primary.empty() ? msg : primary));
}

// Goes through the text once from left to right. Quoted parts are copied, known bare names get
// their real spelling in quotes, and the parameter forms ?, ?3 and :name become $n. With "name"
// mapped to "Name", the text SELECT name WHERE id = ?1 AND ort = :o gives SELECT "Name" WHERE id =
// $1 AND ort = $2, provided id and ort are not in the map.
std::string ToServerSql(const std::string& sql, const std::map<std::string, std::string>& names) {
    std::string out;
    // The key includes the colon. A name used twice keeps its number, so :a, ?, :a becomes $1, $2,
    // $1.
    std::map<std::string, int> named;
    // The highest parameter number given out so far.
    int next = 0;
    size_t i = 0;
    while (i < sql.size()) {
        const char c = sql[i];
        // A question mark or colon inside quotes is therefore no parameter, and a name already
        // quoted keeps its letter case.
        if (c == '\'' || c == '"') {  // copy a quoted text or name as it stands
            size_t j = i + 1;
            while (j < sql.size()) {
                if (sql[j] == c) {
                    // A doubled quote stands for one quote inside the text: in 'it''s' the scan
                    // jumps over both and goes on to the last one.
                    if (j + 1 < sql.size() && sql[j + 1] == c) {
                        j += 2;
                        continue;
                    }
                    break;
                }
                ++j;
            }
            // If the closing quote is missing, j equals the size and the count reaches one past
            // the end. append cuts it to what is there, and the loop then ends.
            out.append(sql, i, j + 1 - i);
            i = j + 1;
            continue;
        }
        // Bytes from 0x80 up count as part of a word, so a name with umlauts in UTF-8 is not split
        // in the middle.
        const auto word = [](char ch) {
            return std::isalnum(static_cast<unsigned char>(ch)) || ch == '_' ||
                   static_cast<unsigned char>(ch) >= 0x80;
        };
        // A word must not start inside another one. In 1e5 the digit is copied first, and the e
        // after it is not taken for a name because a word character precedes it; the same holds
        // for a letter right after a dollar sign.
        if (word(c) && !std::isdigit(static_cast<unsigned char>(c)) &&
            (i == 0 || (!word(sql[i - 1]) && sql[i - 1] != '$'))) {
            // A bare name: the file engine ignores its letter case, so the real one is used.
            size_t j = i;
            while (j < sql.size() && word(sql[j])) ++j;
            const std::string name = sql.substr(i, j - i);
            const std::string low = Lower(name);
            auto it = names.find(low);
            // A word directly followed by a bracket is left alone as a function call, even if a
            // field has the same name. Words not in the map, such as SQL keywords, pass unchanged.
            if (it != names.end() && (j >= sql.size() || sql[j] != '(')) {
                // The quotes are necessary because the server turns unquoted names into lower case
                // and would then not find a table created as "Adressen".
                out += QuoteIdentifier(it->second);
            } else {
                out += name;
            }
            i = j;
            continue;
        }
        int number = 0;
        if (c == '?') {
            size_t j = i + 1;
            while (j < sql.size() && std::isdigit(static_cast<unsigned char>(sql[j]))) ++j;
            // A plain ? takes the number after the highest used so far, and a numbered one raises
            // that mark. So "?2, ?" becomes $2, $3.
            number = j > i + 1 ? std::stoi(sql.substr(i + 1, j - i - 1)) : ++next;
            next = std::max(next, number);
            i = j;
        } else if (c == ':' && i + 1 < sql.size() &&
                   (std::isalpha(static_cast<unsigned char>(sql[i + 1])) || sql[i + 1] == '_') &&
                   (i == 0 || sql[i - 1] != ':')) {
            // The condition above lets a cast such as x::text pass: the first colon is not
            // followed by a letter, and the second has a colon before it.
            size_t j = i + 1;
            while (j < sql.size() &&
                   (std::isalnum(static_cast<unsigned char>(sql[j])) || sql[j] == '_'))
                ++j;
            const std::string name = sql.substr(i, j - i);
            auto it = named.find(name);
            // A new name gets the next free number; the caller has to supply the values in the
            // order of these numbers.
            number = it != named.end() ? it->second : (named[name] = ++next);
            i = j;
        } else {
            out += c;
            ++i;
            continue;
        }
        out += "$" + std::to_string(number);
    }
    return out;
}

// Also runs when Session throws inside Connect, because the object already owns the connection by
// then.
PgDatabase::~PgDatabase() { CloseDatabase(); }

std::unique_ptr<PgDatabase> PgDatabase::Connect(const ServerLink& link, bool create) {
    // Checked before anything goes over the network: the link's own words, else libpq's
    // defaults from the environment. A service file is only read by the connection itself, so
    // what it names is checked again below, before the book is read.
    {
        // PQconndefaults returns null when memory runs out. The deleter is then not called, and
        // OptionValue reads the null list as empty.
        std::unique_ptr<PQconninfoOption, void (*)(PQconninfoOption*)> defaults(PQconndefaults(),
                                                                                PQconninfoFree);
        // A keyword in the link takes precedence over the default from the environment, the same
        // order that libpq applies when it connects.
        const auto effective = [&](const char* keyword) {
            return link.Has(keyword) ? link.Get(keyword) : OptionValue(defaults.get(), keyword);
        };
        RequireVerified(link, effective("host"), effective("hostaddr"), effective("sslmode"));
    }
    std::unique_ptr<PgDatabase> d(new PgDatabase());
    d->link_ = link;
    d->link_.password.clear();  // libpq keeps what a new connection after an outage needs
    const std::string application = d->ApplicationName();
    // The arrays hold bare pointers into link and application, so those strings must stay
    // unchanged until PQconnectdbParams returns.
    std::vector<const char*> keys, values;
    for (const auto& [k, v] : link.keywords) {
        keys.push_back(k.c_str());
        values.push_back(v.c_str());
    }
    if (!link.password.empty()) {
        keys.push_back("password");
        values.push_back(link.password.c_str());
    }
    // When a keyword is repeated, libpq takes the last value that is not empty. Placed after the
    // link's own keywords, this one wins, and texts travel as UTF-8 whatever the link says.
    keys.push_back("client_encoding");
    values.push_back("UTF8");
    // As a fallback, this name applies only where neither the link nor the environment sets
    // application_name.
    keys.push_back("fallback_application_name");
    values.push_back(application.c_str());
    // libpq finds the end of the list by a null keyword, and the two arrays must stay equally
    // long.
    keys.push_back(nullptr);
    values.push_back(nullptr);
    // The final 0 makes libpq take dbname literally, not as a connection string that could bring
    // in further settings. Until conn_ is set below, this function owns the connection and has to
    // finish it on each way out.
    pg_conn* conn = PQconnectdbParams(keys.data(), values.data(), 0);
    if (conn == nullptr)
        throw EngineError(kErrServerUnreachable, "Nicht genügend Arbeitsspeicher.");
    if (PQstatus(conn) != CONNECTION_OK) {
        // The error must be built before PQfinish, which frees the message and host it is made
        // from.
        EngineError e = ConnectError(conn);
        PQfinish(conn);
        throw e;
    }
    {
        std::unique_ptr<PQconninfoOption, void (*)(PQconninfoOption*)> used(PQconninfo(conn),
                                                                            PQconninfoFree);
        try {
            RequireVerified(link, OptionValue(used.get(), "host"),
                            OptionValue(used.get(), "hostaddr"),
                            OptionValue(used.get(), "sslmode"));
        } catch (...) {
            // The object does not own the connection yet, so its destructor would not close it.
            PQfinish(conn);
            throw;
        }
    }
    // The server's notices ("drop cascades to ...") would go to standard error: nothing is
    // logged.
    PQsetNoticeProcessor(
        conn, [](void*, const char*) {}, nullptr);
    // From here the destructor closes the connection, so an error in Session needs no clean-up of
    // its own.
    d->conn_ = conn;
    d->path_ = link.schema;
    d->Session(create);
    return d;
}

void PgDatabase::Session(bool create) {
    // The role comes first because the right to see, create and use the schema is judged by it.
    // The false given to set_config makes a setting last for the session, not just for one
    // transaction.
    if (!link_.role.empty()) Exec("SELECT set_config('role', $1, false)", {link_.role});
    // A schema the administrator made is used as it is: its role need not be allowed to create
    // schemas.
    const bool exists =
        QueryInt("SELECT count(*) FROM pg_namespace WHERE nspname = ?1", {link_.schema}) > 0;
    // With create set, an existing schema is simply used; without it, a missing schema is an
    // error. A reconnect passes false and so never creates an empty book in place of a vanished
    // one.
    if (create && !exists) {
        Exec("CREATE SCHEMA " + QuoteIdentifier(link_.schema), {});
    } else if (!exists) {
        throw EngineError(kErrServerUnreachable, "Das Schema " + Quote(link_.schema) +
                                                     " des Server-Adreßbuchs gibt es in der "
                                                     "Datenbank nicht.");
    }
    // A row locked by another user delays a command as long as a busy book file does, instead
    // of blocking it for good.
    Exec("SELECT set_config('search_path', $1, false), set_config('lock_timeout', $2, false)",
         {QuoteIdentifier(link_.schema), std::to_string(kBusyWaitMs) + "ms"});
    // This needs the search path set just before, since the unqualified names are created in its
    // first schema. The statements can be repeated on an existing book. Their order matters: the
    // server checks the body of qv_match when it is created, and by then qv_pattern_regex must
    // exist.
    if (create)
        for (const char* sql : kSchemaObjects) Exec(sql, {});
    // The channel must be the same one that Announce and CommitTransaction notify.
    Exec("LISTEN " + QuoteIdentifier(link_.schema), {});
    // After a reconnect the server knows only the name given at Connect, which lacks a book user
    // set later by SetBookUser.
    if (!bookUser_.empty() && !link_.Has("application_name"))
        Exec("SELECT set_config('application_name', $1, false)", {ApplicationName()});
    // This has to come last: QueryInt above already calls Names(), which may have filled the map
    // before the search path pointed to this schema.
    namesStale_ = true;  // read again under this schema
}

std::string PgDatabase::ApplicationName() const {
    char host[256] = {};
    // gethostname need not terminate a name it cuts off; the zeroed buffer and the spared last
    // byte make sure of the end. On failure the part after the @ stays empty.
    if (gethostname(host, sizeof host - 1) != 0) host[0] = '\0';
    std::string name = std::string(program_invocation_short_name) + "@" + host;
    if (!bookUser_.empty()) name += " " + bookUser_;
    return name;  // the server keeps 63 bytes of it
}

// The hash is computed on the client, so the caller can set a password without sending its plain
// text to the server.
std::string PgDatabase::EncryptPassword(const std::string& role, const std::string& password) {
    Require();
    char* secret = PQencryptPasswordConn(conn_, password.c_str(), role.c_str(), "scram-sha-256");
    if (secret == nullptr)
        throw EngineError(kErrNoMemory, "Das Kennwort konnte nicht verschlüsselt werden" +
                                            Detail(ServerMessage(PQerrorMessage(conn_))) + ".");
    // The text is copied first because the original belongs to libpq and must be freed with
    // PQfreemem.
    std::string out(secret);
    PQfreemem(secret);
    return out;
}

bool PgDatabase::ChangedElsewhere() {
    Require();
    if (stream_ != nullptr || inTransaction_) return false;  // the transaction's own view
    // One round trip: before its answer the server hands over the notice of every commit that
    // ended before it. A new connection may have missed anything meanwhile.
    Read("SELECT 1", {});
    // Compared only after the SELECT, so that a reconnect caused by it counts as a possible change
    // too. Storing the counter makes one outage count once.
    bool changed = reconnectsSeen_ != reconnects_;
    reconnectsSeen_ = reconnects_;
    while (PGnotify* n = PQnotifies(conn_)) {
        // This session listens to its own channel and gets its own notices back; the process
        // number sorts them out. The loop goes on after a hit so that the queue is emptied and
        // later calls do not report the same commits again.
        changed = changed || n->be_pid != PQbackendPID(conn_);
        PQfreemem(n);
    }
    return changed;
}

void PgDatabase::Announce() {
    if (InTransaction() || conn_ == nullptr) return;  // the commit announces it
    try {
        // Outside a transaction the notice is delivered at once. It carries no data: receivers
        // only learn that something in the book changed.
        Exec("NOTIFY " + QuoteIdentifier(link_.schema), {});
    } catch (const EngineError&) {
        // The change is stored; the others learn of it with the next one.
    }
}

void PgDatabase::SetBookUser(const std::string& name) {
    Require();
    // Stored before the early return and before the statement, so that Session can send the name
    // after a reconnect even if sending it now fails.
    bookUser_ = name;
    if (link_.Has("application_name")) return;
    try {
        Exec("SELECT set_config('application_name', $1, false)", {ApplicationName()});
    } catch (const EngineError&) {
        // Only the server's administrator sees the name; the next command reports the failure.
    }
}

void PgDatabase::Require() const {
    // Checks only that the database was opened and not closed since; whether the connection still
    // works is for EnsureConnected to find out.
    if (conn_ == nullptr) throw EngineError(kErrClosed, "Die Datenbank ist nicht geöffnet.");
}

void PgDatabase::EnsureConnected() {
    Require();
    // libpq may still report a good connection after a failure, so broken_ is asked as well.
    if (PQstatus(conn_) == CONNECTION_OK && !broken_) return;
    // One new attempt per statement, so that Retry after an outage works. A transaction open
    // when the connection broke is gone on the server; its COMMIT must not pass for a success.
    PQreset(conn_);
    if (PQstatus(conn_) != CONNECTION_OK) throw ConnectError(conn_);
    broken_ = false;
    // The loss must be noted before inTransaction_ is cleared. CommitTransaction then refuses
    // until a new Begin or a rollback clears the mark.
    if (inTransaction_) lostTransaction_ = true;
    inTransaction_ = false;
    prepared_.clear();      // the server forgot them with the old connection
    pending_.open = false;  // and its COPY
    DropPending();          // and the transaction the rows belonged to
    ++epoch_;
    ++reconnects_;
    // The new server session starts without role, search path, lock timeout and LISTEN. Session
    // sends statements itself, so the state above must already be reset.
    Session(false);
    Touch();
}

void PgDatabase::SetProgressHandler(std::function<void(std::int64_t scanned)> handler) {
    Require();
    SetProgress(std::move(handler));
}

void PgDatabase::DeleteAllRows(const std::string& table,
                               const std::function<void(double done)>& progress) {
    Require();
    const std::string real = ResolveTable(table);
    if (real.empty()) throw EngineError(kErrGeneric, TableMissing(table));
    std::string rowId;
    {
        // This cursor serves only to learn the row id column. It is never started, and the inner
        // block ends it before the deletion begins.
        PgCursor cursor(this, real);
        cursor.LoadMeta();
        rowId = cursor.rowId_;
    }
    DeleteInSlices(real, rowId, progress);
}

std::string PgDatabase::ResolveTable(const std::string& table) {
    // The general collation ignores letter case, so several tables could match. An exact match
    // sorts first because true comes before false in descending order. No match gives an empty
    // string, which callers treat as a missing table.
    Result r = Exec(
        "SELECT c.relname FROM pg_class c JOIN pg_namespace n ON n.oid = c.relnamespace "
        "WHERE n.nspname = current_schema() AND c.relkind IN ('r', 'p') AND "
        "c.relname::text COLLATE general = $1 ORDER BY c.relname::text = $1 DESC LIMIT 1",
        {table});
    return PQntuples(r.get()) ? std::string(PQgetvalue(r.get(), 0, 0)) : std::string();
}

bool PgDatabase::HasTable(const std::string& table) { return !ResolveTable(table).empty(); }

const std::map<std::string, std::string>& PgDatabase::Names() {
    if (namesStale_) {
        names_.clear();
        // Index names are included so that a DROP INDEX finds its target; system columns and
        // dropped columns are left out. The query goes directly to Exec, since QueryInt would call
        // this method again.
        Result r = Exec(
            "SELECT c.relname FROM pg_class c JOIN pg_namespace n ON n.oid = c.relnamespace "
            "WHERE n.nspname = current_schema() AND c.relkind IN ('r', 'p', 'i') UNION "
            "SELECT a.attname FROM pg_attribute a JOIN pg_class c ON c.oid = a.attrelid "
            "JOIN pg_namespace n ON n.oid = c.relnamespace WHERE n.nspname = current_schema() "
            "AND c.relkind IN ('r', 'p') AND a.attnum > 0 AND NOT a.attisdropped",
            {});
        for (int i = 0; i < PQntuples(r.get()); ++i) {
            const std::string name = PQgetvalue(r.get(), i, 0);
            // Names that differ only in letter case share one key, and emplace keeps the first one
            // read.
            names_.emplace(Lower(name), name);
        }
        // Cleared only after a full read: if the query throws, the next call tries again.
        namesStale_ = false;
    }
    return names_;
}

std::vector<std::string> PgDatabase::TableNames() {
    Result r = Exec(
        "SELECT c.relname FROM pg_class c JOIN pg_namespace n ON n.oid = c.relnamespace "
        "WHERE n.nspname = current_schema() AND c.relkind IN ('r', 'p') ORDER BY 1",
        {});
    std::vector<std::string> names;
    for (int i = 0; i < PQntuples(r.get()); ++i) names.emplace_back(PQgetvalue(r.get(), i, 0));
    return names;
}

// Builds one CREATE TABLE and a list of CREATE INDEX statements from the specification, then runs
// them as a unit, so that a failure leaves no half-made table behind.
void PgDatabase::AppendTable(const TableSpec& spec) {
    Require();
    if (spec.name.empty() || spec.fields.empty())
        throw EngineError(kErrMisuse, "Eine Tabelle braucht einen Namen und Felder.");
    if (HasTable(spec.name))
        throw EngineError(kErrGeneric,
                          "Die Tabelle " + Quote(spec.name) + " ist bereits vorhanden.");
    // The pointer leads into spec. The SQL below uses the field's own spelling from there, because
    // an index may write the field name in different letter case, while quoted names must match
    // exactly.
    auto fieldOf = [&](const IndexSpec& ix) -> const FieldSpec* {
        for (const auto& f : spec.fields)
            if (SameName(f.name, ix.field)) return &f;
        return nullptr;
    };
    std::string rowId;
    // If several fields qualify, the last one becomes the row id.
    for (const auto& f : spec.fields)
        if (f.autoIncrement && f.type == FieldType::Int32) rowId = f.name;
    std::string create = "CREATE TABLE " + QuoteIdentifier(spec.name) + " (";
    for (size_t i = 0; i < spec.fields.size(); ++i) {
        const FieldSpec& f = spec.fields[i];
        const std::string q = QuoteIdentifier(f.name);
        std::string col = q;
        switch (f.type) {
            case FieldType::Int32:
                col += " integer";
                // BY DEFAULT allows an INSERT to supply its own number, unlike the ALWAYS of the
                // extra row id column below.
                if (f.autoIncrement) col += " GENERATED BY DEFAULT AS IDENTITY";
                break;
            case FieldType::UInt8:
                // PostgreSQL has no one-byte integer type. A value of 256 fits into smallint but
                // breaks the check, and ServerError turns the name of the check into a message
                // about the field.
                col += " smallint CONSTRAINT " +
                       QuoteIdentifier(CheckName(CheckKind::Range, f.name)) + " CHECK (" + q +
                       " BETWEEN 0 AND 255)";
                break;
            case FieldType::Text:
                // The size is a named check rather than varchar(n), so that a refusal names
                // the field, as in the file engine.
                col += " text COLLATE general";
                // A size of 0 means no limit. char_length counts characters, not bytes: "Größe"
                // has 5 and fits a size of 5, though it takes 7 bytes in UTF-8.
                if (f.size > 0)
                    col += " CONSTRAINT " + QuoteIdentifier(CheckName(CheckKind::Length, f.name)) +
                           " CHECK (char_length(" + q + ") <= " + std::to_string(f.size) + ")";
                // A check on null is not violated, so this forbids the empty text but still lets
                // the field stay null.
                if (!f.allowZeroLength)
                    col += " CONSTRAINT " +
                           QuoteIdentifier(CheckName(CheckKind::NonEmpty, f.name)) +
                           " CHECK (char_length(" + q + ") > 0)";
                break;
        }
        create += (i ? ", " : "") + col;
    }
    if (rowId.empty()) {
        // A table without an automatic number gets an additional column, so that there is always a
        // unique row id to address rows and to complete index keys.
        create += ", " + std::string(kPgRowId) + " bigint GENERATED ALWAYS AS IDENTITY";
        rowId = kPgRowId;
    }
    std::vector<std::string> indexes;
    for (const auto& ix : spec.indexes) {
        const FieldSpec* f = fieldOf(ix);
        if (f == nullptr)
            throw EngineError(kErrUnknownField, "Das Feld " + Quote(ix.field) + " des Index " +
                                                    Quote(ix.name) + " fehlt in der Tabelle.");
        // The primary key goes into CREATE TABLE itself; the other indexes become statements of
        // their own, because they need an existing table and their own order for nulls.
        if (ix.primary) {
            create += ", CONSTRAINT " + QuoteIdentifier(ix.name) + " PRIMARY KEY (" +
                      QuoteIdentifier(f->name) + ")";
            continue;
        }
        // A key that is not unique ends with the row id, so that each cursor step is one seek.
        std::string cols = QuoteIdentifier(f->name) + " NULLS FIRST";
        // For a plain index on Ort with row id Id the columns are "Ort" NULLS FIRST, "Id". A
        // unique index gets no addition, since with one it would accept the same value in two
        // rows.
        if (!ix.unique && !SameName(f->name, rowId)) cols += ", " + QuoteIdentifier(rowId);
        indexes.push_back(std::string("CREATE ") + (ix.unique ? "UNIQUE " : "") + "INDEX " +
                          QuoteIdentifier(ix.name) + " ON " + QuoteIdentifier(spec.name) + " (" +
                          cols + ")");
    }
    create += ")";
    // Within a caller's transaction a savepoint is used: a failed statement would otherwise spoil
    // the whole transaction, including the caller's earlier work.
    const bool own = !InTransaction();
    Exec(own ? "BEGIN" : "SAVEPOINT qv_append", {});
    try {
        Exec(create, {}, spec.name);
        for (const auto& sql : indexes) Exec(sql, {}, spec.name);
        Exec(own ? "COMMIT" : "RELEASE SAVEPOINT qv_append", {});
        namesStale_ = true;
    } catch (...) {
        // PQexec is called directly because it does not throw, so a second failure cannot replace
        // the error being passed on. On a broken connection the server undoes the work by itself.
        if (conn_ && PQstatus(conn_) == CONNECTION_OK)
            PQclear(PQexec(conn_, own ? "ROLLBACK" : "ROLLBACK TO SAVEPOINT qv_append"));
        throw;
    }
    Touch();
}

// Both arguments are ignored; the call only checks that the database is open.
void PgDatabase::SetDatabasePassword(const std::string&, const std::string&) { Require(); }

// The cursor gets the table's real spelling, as its name must match exactly once quoted. Metadata
// comes before the queries, and both before the start.
std::unique_ptr<TableCursor> PgDatabase::OpenTable(const std::string& table) {
    Require();
    std::string real = ResolveTable(table);
    if (real.empty()) throw EngineError(kErrGeneric, TableMissing(table));
    std::unique_ptr<PgCursor> c(new PgCursor(this, real));
    Register(c.get());
    c->LoadMeta();
    c->BuildQueries();
    c->Start();
    return c;
}

void PgDatabase::ExecuteSql(const std::string& statement, const std::vector<Value>& params) {
    Require();
    const std::string sql = ToServerSql(statement, Names());
    // Trimming keeps leading white space from hiding the first word. Eight characters are enough
    // for the longest word compared here. A statement that starts with anything but select, even a
    // reading WITH, counts as a change.
    std::string head = Lower(Trim(sql).substr(0, 8));
    const bool reads = head.rfind("select", 0) == 0;
    if (head.rfind("drop", 0) == 0 || head.rfind("create", 0) == 0 || head.rfind("alter", 0) == 0)
        namesStale_ = true;
    try {
        Exec(sql, params, statement);
    } catch (...) {
        // A failed statement may still have taken effect, for example when the connection broke
        // before the answer arrived.
        if (!reads) Touch();
        throw;
    }
    if (!reads) {
        Touch();
        Announce();
    }
}

std::int64_t PgDatabase::QueryInt(const std::string& statement, const std::vector<Value>& params) {
    Result r = Exec(ToServerSql(statement, Names()), params, statement);
    // No row, no column and null all give 0, so a caller who must tell them apart needs a
    // different query.
    if (PQntuples(r.get()) == 0 || PQnfields(r.get()) == 0 || PQgetisnull(r.get(), 0, 0)) return 0;
    return ParseInt(PQgetvalue(r.get(), 0, 0));
}

// Runs at the server's default isolation level, unlike BeginRead.
void PgDatabase::BeginTransaction() { Begin("BEGIN"); }

// Repeatable read: every statement of an export sees the same state of the book.
void PgDatabase::BeginRead() { Begin("BEGIN ISOLATION LEVEL REPEATABLE READ"); }

const SqlDialect& PgDatabase::Dialect() const {
    // PostgreSQL sorts nulls last in ascending order unless told otherwise; the clause matches the
    // indexes made in AppendTable. IS NOT DISTINCT FROM treats two nulls as equal, which = does
    // not.
    static const SqlDialect dialect{"", " NULLS FIRST", "IS NOT DISTINCT FROM"};
    return dialect;
}

void PgDatabase::Begin(const char* statement) {
    // Runs before the state changes, so a refused BEGIN leaves the flags as they were.
    Exec(statement, {});
    // CommitTransaction compares against this stamp and sends a notice only if something changed
    // in between.
    stampAtBegin_ = ChangeStamp();
    ++epoch_;
    inTransaction_ = true;
    lostTransaction_ = false;
    failedTransaction_ = false;
}

void PgDatabase::CommitTransaction() {
    // This must come first: it may find the connection broken and, on reconnecting, set the very
    // flag tested next. Without that test, COMMIT would run on a new connection with no
    // transaction and seem to succeed.
    EnsureConnected();
    if (lostTransaction_)
        throw EngineError(kErrServerLost,
                          "Die Verbindung zum Datenbank-Server war abgebrochen. Die Änderungen "
                          "dieses Befehls wurden deshalb nicht gespeichert.");
    const EngineError failed(kErrNotStored,
                             "Ein Schritt dieses Befehls ist gescheitert. Seine Änderungen wurden "
                             "deshalb nicht gespeichert.");
    // Committing again after that stores nothing either; a new transaction ends the rule.
    if (failedTransaction_ && PQtransactionStatus(conn_) == PQTRANS_IDLE) throw failed;
    failedTransaction_ = false;
    // Rows still queued go first; when they fail, the transaction stays for the rollback.
    SendPending();
    // Delivered to the book's other connections when, and only if, the commit succeeds.
    if (ChangeStamp() != stampAtBegin_ && PQtransactionStatus(conn_) == PQTRANS_INTRANS)
        Exec("NOTIFY " + QuoteIdentifier(link_.schema), {});
    ++epoch_;
    // Declared outside the try block because the command tag is read after it.
    Result done(nullptr, PQclear);
    try {
        done = Exec("COMMIT", {});
    } catch (...) {
        // A COMMIT the server refused ends the transaction; a broken one stays in doubt.
        if (PQstatus(conn_) == CONNECTION_OK && !broken_) inTransaction_ = false;
        throw;
    }
    inTransaction_ = false;
    // The server ends a transaction spoiled by a failed statement with a rollback, and says
    // so only in the command tag.
    if (std::strcmp(PQcmdStatus(done.get()), "ROLLBACK") == 0) {
        // Exec does not throw here, since the server counts the rollback as a completed command.
        // The flag makes a repeated commit fail as well.
        failedTransaction_ = true;
        Touch();
        throw failed;
    }
}

// Local state is reset before the server is asked, so it is right even if ROLLBACK throws. No
// reconnect is tried, because the old transaction would not exist on a new connection.
void PgDatabase::RollbackTransaction() {
    Require();
    Touch();
    DropPending();
    ++epoch_;
    inTransaction_ = false;
    lostTransaction_ = false;
    failedTransaction_ = false;
    if (PQstatus(conn_) != CONNECTION_OK || broken_) return;  // the server dropped it already
    Exec("ROLLBACK", {});
}

bool PgDatabase::InTransaction() const {
    if (stream_ != nullptr) return streamInTransaction_;  // the server counts the COPY as busy
    // Asks libpq rather than inTransaction_, so a transaction begun by a plain BEGIN, as in
    // AppendTable, counts too, and so does one spoiled by an error.
    return conn_ != nullptr && !broken_ && PQtransactionStatus(conn_) != PQTRANS_IDLE &&
           PQtransactionStatus(conn_) != PQTRANS_UNKNOWN;
}

bool PgDatabase::TransactionFailed() const {
    // In this state the server refuses further statements until the transaction, or a savepoint in
    // it, is rolled back.
    return conn_ != nullptr && PQtransactionStatus(conn_) == PQTRANS_INERROR;
}

void PgDatabase::CloseDatabase() {
    // The pointer is cleared before the call, so that code reached from Interrupted no longer sees
    // a running stream.
    if (stream_ != nullptr) std::exchange(stream_, nullptr)->Interrupted();
    DetachCursors();
    DropPending();  // never committed
    prepared_.clear();
    if (conn_ != nullptr) PQfinish(conn_);
    // With the null pointer a second close does not free the connection again, and later calls
    // fail in Require with the message that the database is not open.
    conn_ = nullptr;
}

}  // namespace qv
