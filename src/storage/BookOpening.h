// Opening a book or SYSTEM.ADM: the engine is chosen by the file's name, the database password
// by its kind, and a book file is checked by the separate checker process before this process
// opens it. The file the engine opens is the very file that was checked.
#pragma once

#include <memory>
#include <string>

#include "storage/Database.h"
#include "storage/file/FileIdentity.h"

namespace qv {

struct OpenSettings {
    std::string bookPassword;    // BookDbPassword
    std::string systemPassword;  // SystemDbPassword
    std::string checker;         // the checker program (quorvane-check)
};

// What a file is opened as: the database password that belongs to it.
enum class OpenAs { Book, SystemFile };

// The filter of the dialogs that choose a book ("text|pattern|..."): a new book is always a
// book file; an existing one may also be a server book's link file.
std::string BookFileFilter(bool forCreate);

// A checked file, still open, ready to be handed over. Closes what it holds when destroyed.
struct ServerLink;

class CheckedBook {
public:
    CheckedBook(CheckedBook&&) noexcept;
    CheckedBook& operator=(CheckedBook&&) noexcept;
    ~CheckedBook();

    // The format check: the file is checked and opened with the password of its kind (by
    // its extension: MDB the book password, ADM the system password, else none). Throws
    // NotABookFile for a database without password and EngineError for every other refusal;
    // an error that may pass when tried again (a server not reached) is Retryable().
    static CheckedBook Check(const std::string& path, const OpenSettings& settings);

    // The database for the given use. Opened again under the same guard when its password
    // differs from the one the check used. Throws EngineError. Call once.
    std::unique_ptr<Database> Open(OpenAs as);

    // A server book whose users sign in to the server itself: nothing is opened before the
    // sign-in, and SignIn (not Open) makes the connection as the book user name with his
    // password. A refused name or password throws kErrServerLogin.
    bool NeedsSignIn() const { return link_ != nullptr; }
    std::unique_ptr<Database> SignIn(const std::string& name, const std::string& password);

private:
    CheckedBook() = default;
    void Release();

    std::string path_;
    OpenSettings settings_;
    std::string checkedPassword_;
    std::string header_;  // the first 16 bytes: the salt of the key
    std::string rawKey_;  // the key the check used
    int fd_ = -1;         // held until the engine has opened: the inode cannot be reused
    FileIdentity identity_;
    std::unique_ptr<Database> db_;
    std::unique_ptr<ServerLink> link_;  // of a book whose users sign in to the server
};

}  // namespace qv
