// Files from elsewhere are untrusted: what kind of file a path names, the raw key of an
// encrypted file, and the separate checker process that opens a file before we do.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "storage/Database.h"
#include "storage/file/FileIdentity.h"

namespace qv {

// Why a path cannot be read as an ordinary file: errno-like number and German text, or
// nothing when it names a regular file (through any symlinks). Never opens the path, so a
// FIFO or device cannot block or be changed.
struct FileProblem {
    int error;  // errno value (ENOENT, ELOOP, EISDIR, ...)
    std::string description;
};
std::optional<FileProblem> OrdinaryFileProblem(const std::string& path);

// Throws the EngineError that opening the path as a database would give before the engine is
// asked: a missing file, a loop, a folder, a FIFO, a device, an empty (0-byte) file.
void RequireDatabaseFile(const std::string& path);

// Whether this user may read (and, with change, also write) an existing file: nullopt when
// the file may be used so or does not exist, else the refusal naming what is missing and the
// file's owner and group when the system tells them.
std::optional<std::string> AccessProblem(const std::string& path, bool change);
// The refusal for a file this user may not read (or change).
std::string AccessRefused(const std::string& path, bool change);

// An unencrypted SQLite file starts with this 16-byte text.
bool IsPlainSqliteHeader(const std::string& first16);
// Up to the first 16 bytes of the file (the salt of an encrypted one); throws EngineError.
std::string ReadFileHeader(const std::string& path);

// The raw page key SQLCipher derives from a passphrase: PBKDF2-HMAC-SHA1 over the file's salt,
// 64000 rounds, 32 bytes; given as "x'<64 hex digits>'", which sqlite3_key takes as is.
// A secret like the passphrase.
std::string DeriveRawKey(const std::string& salt, const std::string& passphrase);

// The findings of the schema and statement check on an open file; empty when the file holds
// only the objects the program makes and every statement the program uses prepares.
std::vector<std::string> InspectDatabase(Database& db);

// Error number of a refused check, and the text that starts its description.
inline constexpr const char* kUnknownObjectsText =
    "Die Datei ist beschädigt oder enthält unbekannte Objekte: ";

// What the checker process answered.
struct CheckAnswer {
    bool ok = false;
    int number = 0;
    std::string description;
};

// Runs the checker program on the file; the key goes through a pipe. A crash, a timeout or a
// garbled answer is an answer too (not ok). Never throws for the file's sake.
CheckAnswer RunFileChecker(const std::string& checker, const std::string& path,
                           const std::string& rawKey,
                           std::chrono::milliseconds timeout = std::chrono::seconds(30));
// The same with the key made by makeKey once the checker has been started, so that the checker
// starts while the key is derived. What makeKey throws is thrown on, the checker stopped.
// With expected, the checker checks that very file only (FileIdentity.h): another file under
// the path, or the same one written to meanwhile, is a refusal.
CheckAnswer RunFileChecker(const std::string& checker, const std::string& path,
                           const std::function<std::string()>& makeKey,
                           std::chrono::milliseconds timeout = std::chrono::seconds(30),
                           const FileIdentity* expected = nullptr);

// The checker's side: reads the key from input, checks the file, writes the answer line.
// Returns the exit code.
int CheckerMain(const std::string& path, int keyFd, int answerFd,
                const FileIdentity* expected = nullptr);

}  // namespace qv
