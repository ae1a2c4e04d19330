// Which file a descriptor stands for, and the guard that makes the engine open exactly the file
// that was checked: a name can be renamed over between the check and the engine's own open.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <optional>
#include <string>

namespace qv {

struct FileIdentity {
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    std::int64_t changedNs = 0;   // ctime
    std::int64_t modifiedNs = 0;  // mtime

    static FileIdentity Of(const struct stat& st);
    // The same file (device and inode), whatever was written to it since.
    bool SameFile(const FileIdentity& other) const {
        return device == other.device && inode == other.inode;
    }
    // The same file, not written since.
    bool Unchanged(const FileIdentity& other) const {
        return SameFile(other) && size == other.size && changedNs == other.changedNs &&
               modifiedNs == other.modifiedNs;
    }
    // One line of digits for the checker's input, and back.
    std::string ToText() const;
    static std::optional<FileIdentity> FromText(const std::string& text);
};

// What the guard found when the engine opened its main file.
enum class OpenedFile {
    NotGuarded,  // no identity was asked for
    Expected,    // the checked file, unchanged
    Changed,     // the checked file, written to since the check
    Other        // another file: the name was swapped
};

namespace detail {

// The name of the engine's file layer that compares the main file it opens with the identity
// set by ExpectFile; register it once before use.
const char* VerifyingVfsName();
// Arms the guard for the next open on this thread (nullptr disarms it and keeps the finding)
// and reports the last finding.
void ExpectFile(const FileIdentity* identity);
OpenedFile LastOpenedFile();

}  // namespace detail

}  // namespace qv
