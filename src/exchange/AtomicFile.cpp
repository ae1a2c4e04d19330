/*
 * Wraps the descriptor of a mkostemp file in a stdio stream whose buffered output goes through
 * SinkWrite, where the test hook can inject errors. Start sets up descriptor, stream and temporary
 * name together; Commit takes them down in a fixed order: flush, close the stream, fsync, rename,
 * then sync the folder. Abandon undoes whatever is still open, so it works after any step, also
 * after a Commit that failed halfway.
 */
#include "exchange/AtomicFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "exchange/TextFormats.h"

namespace qv {

namespace {

WriteFaultHook& Hook() {
    static WriteFaultHook hook;
    return hook;
}

[[noreturn]] void Fail(int error) { throw FileError(error, FileErrorText(error)); }

struct Sink {
    int fd;
    std::size_t offset = 0;
};

// Loops over short and interrupted writes. An error after some bytes returns the smaller count,
// with offset advanced by just the bytes written.
ssize_t SinkWrite(void* cookie, const char* data, std::size_t size) {
    auto* sink = static_cast<Sink*>(cookie);
    std::size_t done = 0;
    while (done < size) {
        if (Hook()) {
            if (const int error = Hook()(sink->offset, size - done)) {
                errno = error;
                return done > 0 ? static_cast<ssize_t>(done) : -1;
            }
        }
        const ssize_t n = ::write(sink->fd, data + done, size - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return done > 0 ? static_cast<ssize_t>(done) : -1;
        done += static_cast<std::size_t>(n);
        sink->offset += static_cast<std::size_t>(n);
    }
    return static_cast<ssize_t>(done);
}

// Frees the Sink alone, because Commit still needs the descriptor for fsync after closing the
// stream.
int SinkClose(void* cookie) {
    auto* sink = static_cast<Sink*>(cookie);
    delete sink;  // the descriptor is the writer's
    return 0;
}

// "a.txt" gives ".", "/a.txt" gives "/" and "/x/a.txt" gives "/x".
std::string Folder(const std::string& path) {
    const auto slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// Errors are ignored here: the rename has already taken place.
void SyncFolder(const std::string& path) {
    const int dir = ::open(Folder(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
}

}  // namespace

void SetWriteFaultHook(WriteFaultHook hook) { Hook() = std::move(hook); }

void AtomicFileWriter::Start() {
    Abandon();
    // ".<name>.XXXXXX" beside the target: the same file system, so the rename is atomic.
    const auto slash = target_.rfind('/');
    const std::string name = slash == std::string::npos ? target_ : target_.substr(slash + 1);
    const std::string folder = slash == std::string::npos ? "" : target_.substr(0, slash + 1);
    std::string temp = folder + "." + name + ".XXXXXX";
    const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0) Fail(errno);
    // A replaced file keeps its mode; a new one gets the usual one for the umask.
    struct stat st {};
    mode_t mode;
    if (::stat(target_.c_str(), &st) == 0) {
        if (!S_ISREG(st.st_mode)) {
            ::close(fd);
            ::unlink(temp.c_str());
            Fail(S_ISDIR(st.st_mode) ? EISDIR : EINVAL);
        }
        mode = st.st_mode & 07777;
    } else {
        const mode_t mask = ::umask(0);
        ::umask(mask);
        // With a umask of 022 a new file gets 0644.
        mode = 0666 & ~mask;
    }
    ::fchmod(fd, mode);
    auto* sink = new Sink{fd};
    cookie_io_functions_t io{nullptr, SinkWrite, nullptr, SinkClose};
    std::FILE* file = ::fopencookie(sink, "w", io);
    if (file == nullptr) {
        const int error = errno;
        delete sink;
        ::close(fd);
        ::unlink(temp.c_str());
        Fail(error);
    }
    std::setvbuf(file, nullptr, _IOFBF, 64 * 1024);
    // The members are set only now, so each failure above has to remove its own descriptor and
    // file.
    temp_ = std::move(temp);
    fd_ = fd;
    file_ = file;
}

void AtomicFileWriter::Commit() {
    if (temp_.empty()) Fail(EBADF);
    // A repeated Commit after a failed fsync or rename finds the stream already closed and goes on
    // from fsync.
    if (file_ != nullptr) {
        errno = 0;
        if (std::fflush(file_) != 0 || std::ferror(file_)) Fail(errno != 0 ? errno : EIO);
        std::fclose(file_);
        file_ = nullptr;
    }
    // The data must reach the disk before the rename, or a crash could leave the target's name on
    // an incomplete file.
    if (::fsync(fd_) != 0) Fail(errno);
    if (::rename(temp_.c_str(), target_.c_str()) != 0) Fail(errno);
    ::close(fd_);
    fd_ = -1;
    temp_.clear();
    SyncFolder(target_);
}

void AtomicFileWriter::Abandon() {
    if (file_ != nullptr) std::fclose(file_);  // a failing last write does not matter now
    file_ = nullptr;
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    if (!temp_.empty()) ::unlink(temp_.c_str());
    temp_.clear();
}

}  // namespace qv
