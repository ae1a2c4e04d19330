/*
 * Reduces a stat result to an identity that can travel as one line of text, and wraps SQLite's
 * default file layer so that a main database file is compared with such an identity. The
 * comparison runs on the descriptor already opened, not on the name, so it judges the file the
 * engine will read. VerifyingVfsName registers the layer, ExpectFile sets the identity for the
 * calling thread, and LastOpenedFile tells the result after the open.
 */
#include "storage/file/FileIdentity.h"

#include <fcntl.h>
#include <unistd.h>

#include <cinttypes>
#include <cstdio>

#include "storage/file/EngineSupport.h"

namespace qv {

FileIdentity FileIdentity::Of(const struct stat& st) {
    FileIdentity id;
    id.device = st.st_dev;
    id.inode = st.st_ino;
    id.size = st.st_size;
    id.changedNs = std::int64_t{st.st_ctim.tv_sec} * 1000000000 + st.st_ctim.tv_nsec;
    id.modifiedNs = std::int64_t{st.st_mtim.tv_sec} * 1000000000 + st.st_mtim.tv_nsec;
    return id;
}

std::string FileIdentity::ToText() const {
    char buffer[128];
    std::snprintf(buffer, sizeof buffer, "%ju %ju %jd %" PRId64 " %" PRId64,
                  static_cast<std::uintmax_t>(device), static_cast<std::uintmax_t>(inode),
                  static_cast<std::intmax_t>(size), changedNs, modifiedNs);
    return buffer;
}

std::optional<FileIdentity> FileIdentity::FromText(const std::string& text) {
    std::uintmax_t device = 0, inode = 0;
    std::intmax_t size = 0;
    std::int64_t changed = 0, modified = 0;
    int used = 0;
    // The %n is not counted in the result of sscanf, so a full line gives 5. It stores how many
    // characters were read: "1 2 3 4 5x" gives 9 of 10 and is refused for the text after the last
    // number.
    if (std::sscanf(text.c_str(), "%ju %ju %jd %" SCNd64 " %" SCNd64 "%n", &device, &inode, &size,
                    &changed, &modified, &used) != 5 ||
        static_cast<std::size_t>(used) != text.size())
        return std::nullopt;
    FileIdentity id;
    id.device = static_cast<dev_t>(device);
    id.inode = static_cast<ino_t>(inode);
    id.size = static_cast<off_t>(size);
    id.changedNs = changed;
    id.modifiedNs = modified;
    return id;
}

namespace detail {

namespace {

// Only the pointer is kept, so the identity must outlive the guarded open. It stays set until the
// next ExpectFile on this thread.
thread_local const FileIdentity* tExpected = nullptr;
thread_local OpenedFile tFound = OpenedFile::NotGuarded;

sqlite3_vfs* gBase = nullptr;
sqlite3_vfs gVerifying;

// The head of the unix layer's file object: the methods, the layer, the inode record, then the
// descriptor. Should that ever differ, the descriptor read here is no file of ours and every
// guarded open is refused, never let through (the engine tests open through the guard).
struct UnixFileHead {
    const sqlite3_io_methods* methods;
    sqlite3_vfs* vfs;
    void* inode;
    int fd;
};

OpenedFile Compare(sqlite3_file* file, const FileIdentity& expected) {
    const int fd = reinterpret_cast<const UnixFileHead*>(file)->fd;
    struct stat st {};
    if (fd < 0 || ::fcntl(fd, F_GETFD) == -1 || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
        return OpenedFile::Other;
    const FileIdentity found = FileIdentity::Of(st);
    if (!found.SameFile(expected)) return OpenedFile::Other;
    return found.Unchanged(expected) ? OpenedFile::Expected : OpenedFile::Changed;
}

int VerifyingOpen(sqlite3_vfs*, const char* name, sqlite3_file* file, int flags, int* outFlags) {
    const int rc = gBase->xOpen(gBase, name, file, flags, outFlags);
    // Journals and temporary files come through here too; without the main-file flag they pass
    // uncompared and leave tFound as it was.
    if (rc != SQLITE_OK || (flags & SQLITE_OPEN_MAIN_DB) == 0 || tExpected == nullptr) return rc;
    tFound = Compare(file, *tExpected);
    if (tFound == OpenedFile::Expected) return rc;
    // SQLite calls xClose after a failed open as well if pMethods is set, so the file is closed
    // here and the pointer cleared to avoid a second close.
    if (file->pMethods != nullptr) file->pMethods->xClose(file);
    file->pMethods = nullptr;
    return SQLITE_CANTOPEN;
}

}  // namespace

const char* VerifyingVfsName() {
    static const bool registered = [] {
        gBase = sqlite3_vfs_find(nullptr);
        // The copy keeps the base layer's file object size and its other methods; only the name
        // and xOpen differ.
        gVerifying = *gBase;
        gVerifying.zName = "qv-verified";
        gVerifying.pNext = nullptr;
        gVerifying.xOpen = VerifyingOpen;
        return sqlite3_vfs_register(&gVerifying, 0) == SQLITE_OK;
    }();
    return registered ? gVerifying.zName : nullptr;
}

void ExpectFile(const FileIdentity* identity) {
    tExpected = identity;
    if (identity != nullptr) tFound = OpenedFile::NotGuarded;
}

OpenedFile LastOpenedFile() { return tFound; }

}  // namespace detail

}  // namespace qv
