// A text file written all or nothing: the lines go into a temporary file beside the target,
// which replaces the target in one rename at the end. A failure or a kill before that leaves
// the old file (or none) and never a partly written one.
#pragma once

#include <cstddef>
#include <cstdio>
#include <functional>
#include <string>

namespace qv {

class AtomicFileWriter {
public:
    explicit AtomicFileWriter(std::string target) : target_(std::move(target)) {}
    ~AtomicFileWriter() { Abandon(); }
    AtomicFileWriter(const AtomicFileWriter&) = delete;
    AtomicFileWriter& operator=(const AtomicFileWriter&) = delete;

    // Starts (or starts over) with an empty temporary file; a earlier one is removed.
    // Throws FileError.
    void Start();
    // The stream of the temporary file, valid after Start until Commit or Abandon.
    std::FILE* File() const { return file_; }
    // Flushes, syncs and renames the temporary file over the target. Throws FileError; the
    // temporary file is then still there for another Commit or a Start.
    void Commit();
    // Closes and removes the temporary file; the target stays as it was.
    void Abandon();
    const std::string& TempPath() const { return temp_; }

private:
    std::string target_;
    std::string temp_;
    std::FILE* file_ = nullptr;
    int fd_ = -1;
};

// For tests, the part of the disk that can fail: called before every write of a file made by
// AtomicFileWriter with the file's offset and the size of the write; a non-zero result is the
// errno the write fails with. Empty: no faults.
using WriteFaultHook = std::function<int(std::size_t offset, std::size_t size)>;
void SetWriteFaultHook(WriteFaultHook hook);

}  // namespace qv
