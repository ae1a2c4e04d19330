#include "exchange/InputFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "storage/file/FileCheck.h"

namespace qv {

std::FILE* OpenInputFile(const std::string& path) {
    // O_NONBLOCK: opening a FIFO without a writer returns at once instead of waiting.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        const int error = errno;
        if (const auto problem = OrdinaryFileProblem(path); problem && problem->error != ENOENT)
            throw FileError(problem->error, problem->description);
        throw FileError(error, FileErrorText(error));
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        const int error = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
        ::close(fd);
        // The name says what it is; should it be an ordinary file again by now, the
        // descriptor still was none.
        const auto problem = OrdinaryFileProblem(path);
        throw NotOrdinaryFile(problem ? problem->error : error,
                              problem ? problem->description : FileErrorText(error));
    }
    // Reads of an ordinary file never block; the flag only had to hold for the open.
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    std::FILE* file = ::fdopen(fd, "rb");
    if (!file) {
        const int error = errno;
        ::close(fd);
        throw FileError(error, FileErrorText(error));
    }
    return file;
}

}  // namespace qv
