#include "storage/BookOpening.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "storage/file/FileCheck.h"
#include "storage/file/SqliteEngine.h"
#include "storage/server/PgEngine.h"
#include "storage/server/ServerRoles.h"

namespace qv {

namespace {

// A file written to between its check and its open is checked again; a busy book may see a
// write or two of its other users meanwhile.
constexpr int kCheckAttempts = 3;

bool HasExtension(const std::string& path, const char* extension) {
    const std::size_t n = std::char_traits<char>::length(extension);
    if (path.size() < n) return false;
    for (std::size_t i = 0; i < n; ++i) {
        const char c = path[path.size() - n + i];
        if (std::tolower(static_cast<unsigned char>(c)) !=
            std::tolower(static_cast<unsigned char>(extension[i])))
            return false;
    }
    return true;
}

// The password of a file's kind, by the last three characters of its name.
std::string PasswordFor(const std::string& path, const OpenSettings& settings) {
    if (HasExtension(path, "MDB")) return settings.bookPassword;
    if (HasExtension(path, "ADM")) return settings.systemPassword;
    return {};
}

}  // namespace

std::string BookFileFilter(bool forCreate) {
    std::string filter = "MS-Access Dateien (*.MDB)|*.MDB";
    if (!forCreate) filter += "|Server-Adreßbücher (*.QVS)|*.QVS";
    return filter;
}

CheckedBook::CheckedBook(CheckedBook&& other) noexcept { *this = std::move(other); }

CheckedBook& CheckedBook::operator=(CheckedBook&& other) noexcept {
    if (this == &other) return *this;
    Release();
    path_ = std::move(other.path_);
    settings_ = std::move(other.settings_);
    checkedPassword_ = std::move(other.checkedPassword_);
    header_ = std::move(other.header_);
    rawKey_ = std::move(other.rawKey_);
    identity_ = other.identity_;
    db_ = std::move(other.db_);
    link_ = std::move(other.link_);
    fd_ = other.fd_;
    other.fd_ = -1;
    return *this;
}

CheckedBook::~CheckedBook() { Release(); }

void CheckedBook::Release() {
    if (db_) {
        try {
            db_->CloseDatabase();
        } catch (const std::exception&) {
        }
        db_.reset();
    }
    // After the engine's connection is idle: closing another descriptor of the file would
    // drop the locks this process holds on it.
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

CheckedBook CheckedBook::Check(const std::string& path, const OpenSettings& settings) {
    CheckedBook book;
    book.path_ = path;
    book.settings_ = settings;
    // A server book has no file to craft: the server's credentials guard it.
    if (IsLinkFileName(path)) {
        ServerLink link = ReadLinkFile(path);
        if (link.guarded)
            book.link_ = std::make_unique<ServerLink>(std::move(link));
        else
            book.db_ = PgDatabase::Connect(link);
        return book;
    }
    book.checkedPassword_ = PasswordFor(path, settings);
    for (int attempt = 1;; ++attempt) {
        book.Release();
        // Named problems first (a loop, a folder, a FIFO), without opening anything.
        RequireDatabaseFile(path);
        // O_NONBLOCK: should a FIFO have been put in place since, do not hang on it.
        book.fd_ = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
        if (book.fd_ < 0) {
            if (errno == EACCES) throw EngineError(kErrCantOpen, AccessRefused(path, false));
            throw EngineError(kErrCantOpen, FileNotFound(path));
        }
        struct stat st {};
        if (::fstat(book.fd_, &st) != 0 || !S_ISREG(st.st_mode))
            throw EngineError(kErrCantOpen, Quote(path) + " ist keine gewöhnliche Datei.");
        if (st.st_size == 0)
            throw EngineError(
                kErrNotADb, "Die Datei " + Quote(path) + " ist leer (0 Byte) und keine Datenbank.");
        book.identity_ = FileIdentity::Of(st);
        char first[16];
        const ssize_t got = ::pread(book.fd_, first, sizeof first, 0);
        const std::string header(first, got > 0 ? static_cast<std::size_t>(got) : 0);
        // A file that opens without a password was not written by this program.
        if (IsPlainSqliteHeader(header)) throw NotABookFile();
        if (header != book.header_ || book.rawKey_.empty()) {
            book.header_ = header;
            book.rawKey_.clear();
        }
        // The checker starts while the key is derived; the key serves our own open as well.
        const CheckAnswer answer = RunFileChecker(
            settings.checker, path,
            [&] {
                if (book.rawKey_.empty() && !book.checkedPassword_.empty())
                    book.rawKey_ = DeriveRawKey(book.header_, book.checkedPassword_);
                return book.rawKey_;
            },
            std::chrono::seconds(30), &book.identity_);
        if (!answer.ok) {
            if (answer.number == kErrFileChanged && attempt < kCheckAttempts) continue;
            throw EngineError(answer.number, answer.description);
        }
        try {
            book.db_ = SqliteDatabase::OpenFile(path, book.rawKey_, false, &book.identity_);
        } catch (const EngineError& e) {
            if (e.Number() == kErrFileChanged && attempt < kCheckAttempts) continue;
            throw;
        }
        return book;
    }
}

std::unique_ptr<Database> CheckedBook::SignIn(const std::string& name,
                                              const std::string& password) {
    if (!link_) throw EngineError(kErrMisuse, "Dieses Adreßbuch hat keine Server-Anmeldung.");
    ServerLink link = *link_;
    // The link's own user (the administrator's, for the administration tool) is not the book
    // user's.
    std::erase_if(link.keywords, [](const auto& kv) { return kv.first == "user"; });
    try {
        link.keywords.emplace_back("user", RolesOf(LinkDatabase(link), link.schema).User(name));
    } catch (const EngineError&) {
        // A name that cannot be a sign-in of this book is refused like a wrong one.
        throw EngineError(kErrServerLogin, "Benutzer oder Kennwort werden nicht angenommen.");
    }
    link.password = password;
    auto db = PgDatabase::Connect(link);
    if (!IsGuardedBook(*db))
        throw EngineError(kErrServerSchema,
                          "Das Server-Adreßbuch ist nicht für die Anmeldung seiner Benutzer am "
                          "Server eingerichtet. Bitte lassen Sie es vom Verwalter mit "
                          "\"quorvane-server pruefen\" untersuchen.");
    return db;
}

std::unique_ptr<Database> CheckedBook::Open(OpenAs as) {
    std::unique_ptr<Database> db;
    if (fd_ < 0) {
        // A server book: the connection of the check is the book's.
        if (!db_) throw EngineError(kErrClosed, "Die Datenbank ist nicht geöffnet.");
        db = std::move(db_);
        return db;
    }
    const std::string& password =
        as == OpenAs::Book ? settings_.bookPassword : settings_.systemPassword;
    if (db_ && password == checkedPassword_) {
        db = std::move(db_);
    } else {
        // Checked with the password of another kind: opened again, the same file only.
        if (db_) db_->CloseDatabase();
        db_.reset();
        const std::string key = password.empty() ? std::string() : DeriveRawKey(header_, password);
        db = SqliteDatabase::OpenFile(path_, key, false, &identity_);
    }
    Release();
    return db;
}

}  // namespace qv
