// Every error number the engines report, their German texts, and the names of the checks a
// table carries, so that both engines tell the user the same thing in the same words.
#pragma once

#include <optional>
#include <stdexcept>
#include <string>

namespace qv {

// The file engine's own result codes are the numbers users see for the failures both engines
// know (missing file, locked, full, not a database ...); both engines use these names.
inline constexpr int kErrGeneric = 1;       // SQLITE_ERROR
inline constexpr int kErrBusy = 5;          // SQLITE_BUSY
inline constexpr int kErrNoMemory = 7;      // SQLITE_NOMEM
inline constexpr int kErrReadOnly = 8;      // SQLITE_READONLY
inline constexpr int kErrCorrupt = 11;      // SQLITE_CORRUPT
inline constexpr int kErrFull = 13;         // SQLITE_FULL
inline constexpr int kErrCantOpen = 14;     // SQLITE_CANTOPEN
inline constexpr int kErrMismatch = 20;     // SQLITE_MISMATCH: a value of the wrong type
inline constexpr int kErrMisuse = 21;       // SQLITE_MISUSE: a call the engine does not allow
inline constexpr int kErrAuth = 23;         // SQLITE_AUTH: a right the user lacks
inline constexpr int kErrNotADb = 26;       // SQLITE_NOTADB
inline constexpr int kErrOutOfRange = 275;  // SQLITE_CONSTRAINT_CHECK: a rule of the table
inline constexpr int kErrNotNull = 1299;    // SQLITE_CONSTRAINT_NOTNULL
inline constexpr int kErrDuplicate = 2067;  // SQLITE_CONSTRAINT_UNIQUE

// Own numbers for states the file engine knows nothing of (outside its code range).
inline constexpr int kErrNoCurrentRecord = 3021;  // move or read without a current record
inline constexpr int kErrNoEditMode = 3020;       // Update/SetField without AddNew or Edit
inline constexpr int kErrUnknownField = 3265;     // column name not in the table
inline constexpr int kErrUnknownIndex = 3800;     // SetIndex with a name the table lacks
inline constexpr int kErrTextTooLong = 3163;      // SetField with text longer than its field
inline constexpr int kErrZeroLength = 3315;       // empty text in a field that forbids it
inline constexpr int kErrFileExists = 3204;       // CreateDatabase on an existing file
inline constexpr int kErrFieldReadOnly = 3164;    // SetField on an auto-increment field
inline constexpr int kErrClosed = 3420;           // operation on a closed cursor or database
inline constexpr int kErrFileReplaced = 3045;     // the checked file was swapped before the open
inline constexpr int kErrFileChanged = 3046;      // the checked file was written before the open
// The server's failures.
inline constexpr int kErrServerUnreachable = 3151;
inline constexpr int kErrServerLogin = 3029;
inline constexpr int kErrServerLost = 3146;
inline constexpr int kErrServerCertificate = 3152;  // the server's certificate was not accepted
inline constexpr int kErrLinkFile = 3051;
inline constexpr int kErrNotStored = 3034;     // a transaction the server rolled back
inline constexpr int kErrServerSchema = 3153;  // the book's objects on the server are damaged
inline constexpr int kErrServerUnverified =
    3154;  // a server elsewhere without a checked certificate
// The file check's refusal: as the engine's "database disk image is malformed".
inline constexpr int kErrUnknownObjects = kErrCorrupt;

// A failure of the engine: one of the numbers above and a German description for the user.
// Retryable: the same step may well succeed when tried again (a server that was not reachable).
class EngineError : public std::runtime_error {
public:
    EngineError(int number, std::string description, bool retryable = false)
        : std::runtime_error(description),
          number_(number),
          description_(std::move(description)),
          retryable_(retryable) {}
    int Number() const { return number_; }
    const std::string& Description() const { return description_; }
    bool Retryable() const { return retryable_; }

private:
    int number_;
    std::string description_;
    bool retryable_;
};

// A file that opens without a password: a database, but none written by this program.
class NotABookFile : public EngineError {
public:
    NotABookFile();
};

// The German texts used by more than one engine or command.
std::string Quote(const std::string& s);  // "name" for a message
std::string TextTooLong(const std::string& field, int size);
std::string EmptyText(const std::string& field);
std::string OutOfRange(const std::string& field);
std::string MustHaveValue(const std::string& field);
std::string DuplicateValue(const std::string& where);
std::string DuplicateUserName();
std::string BrokenRule();
std::string NoCurrentRecord();
std::string BookLocked();
std::string FileNotFound(const std::string& path);
std::string FileReplaced(const std::string& path);
std::string FileNotVerifiable(const std::string& path);
std::string ServerConnectionLost();
// A file this user may not read (or change), with its owner and group when they are known.
std::string NotAllowed(const std::string& path, bool change, const std::string& owner,
                       const std::string& group);
// A link to a server on another computer that does not verify the server's certificate.
std::string UnverifiedServer(const std::string& host, const std::string& sslmode);
std::string TableMissing(const std::string& table);
// A failure no German text is written for: a German sentence with the engine's words after it.
std::string UnknownEngineError(const std::string& foreign);
// The server's or library's own words, cut to a length that fits a message box, in brackets
// after a German sentence; empty when there are none.
std::string Detail(const std::string& foreign, std::size_t limit = 300);

// The checks of a table column are named by kind and field, so that a refused write can be
// told in the field's name by either engine.
enum class CheckKind { Length, NonEmpty, Range };
std::string CheckName(CheckKind kind, const std::string& field);
// The German text for a failed check by its name; nullopt for a name not of this scheme.
std::optional<std::string> CheckText(const std::string& name);

}  // namespace qv
