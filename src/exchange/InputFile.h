// Opening a file the user chose for an import: only an ordinary file is read. A folder, a
// FIFO (which would block until someone writes to it) or a device (which may never end) is
// refused at once, by what the opened descriptor is, not by what the name was a moment before.
#pragma once

#include <cstdio>
#include <string>

#include "exchange/TextFormats.h"

namespace qv {

// The chosen name is no ordinary file: retrying cannot help.
class NotOrdinaryFile : public FileError {
public:
    using FileError::FileError;
};

// The opened stream, at the start of the file. Throws NotOrdinaryFile for anything but an
// ordinary file, FileError when the file cannot be opened (ENOENT for a missing one).
std::FILE* OpenInputFile(const std::string& path);

}  // namespace qv
