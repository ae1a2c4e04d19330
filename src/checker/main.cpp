// quorvane-check: opens one book or SYSTEM.ADM read-only in a process of its own and answers
// whether it holds only the program's own objects. The program runs it before it opens a file
// itself, so that a file that crashes the engine crashes only this process.
//   quorvane-check <path> [<identity>]   key on standard input, answer on standard output
#include <fcntl.h>
#include <sys/resource.h>

#include <cstdio>
#include <optional>
#include <string>

#include "storage/file/FileCheck.h"

#ifdef QV_HAVE_SECCOMP
#include <seccomp.h>
#include <sys/socket.h>

namespace {

// After start-up the checker only reads files, allocates memory and writes its answer: every
// other system call fails with EACCES, writes to any other descriptor included.
void RestrictSystemCalls() {
    scmp_filter_ctx ctx = seccomp_init(SCMP_ACT_ERRNO(EACCES));
    if (ctx == nullptr) return;
    const int allowed[] = {
        SCMP_SYS(read),         SCMP_SYS(pread64),      SCMP_SYS(lseek),
        SCMP_SYS(close),        SCMP_SYS(fstat),        SCMP_SYS(newfstatat),
        SCMP_SYS(stat),         SCMP_SYS(lstat),        SCMP_SYS(statx),
        SCMP_SYS(access),       SCMP_SYS(faccessat),    SCMP_SYS(faccessat2),
        SCMP_SYS(fcntl),        SCMP_SYS(mmap),         SCMP_SYS(munmap),
        SCMP_SYS(mremap),       SCMP_SYS(mprotect),     SCMP_SYS(brk),
        SCMP_SYS(madvise),      SCMP_SYS(futex),        SCMP_SYS(getpid),
        SCMP_SYS(gettid),       SCMP_SYS(getuid),       SCMP_SYS(geteuid),
        SCMP_SYS(readlink),     SCMP_SYS(getcwd),       SCMP_SYS(clock_gettime),
        SCMP_SYS(gettimeofday), SCMP_SYS(nanosleep),    SCMP_SYS(clock_nanosleep),
        SCMP_SYS(rt_sigreturn), SCMP_SYS(rt_sigaction), SCMP_SYS(rt_sigprocmask),
        SCMP_SYS(sigaltstack),  SCMP_SYS(exit),         SCMP_SYS(exit_group),
        SCMP_SYS(getrandom),    SCMP_SYS(sched_yield),  SCMP_SYS(uname),
        SCMP_SYS(prlimit64),    SCMP_SYS(getrlimit),    SCMP_SYS(ioctl),
        SCMP_SYS(tgkill),       SCMP_SYS(getppid),
    };
    for (int call : allowed) seccomp_rule_add(ctx, SCMP_ACT_ALLOW, call, 0);
    // Files may be opened for reading only.
    seccomp_rule_add(ctx, SCMP_ACT_ALLOW, SCMP_SYS(openat), 1,
                     SCMP_A2(SCMP_CMP_MASKED_EQ, O_ACCMODE | O_CREAT | O_TRUNC, O_RDONLY));
    seccomp_rule_add(ctx, SCMP_ACT_ALLOW, SCMP_SYS(open), 1,
                     SCMP_A1(SCMP_CMP_MASKED_EQ, O_ACCMODE | O_CREAT | O_TRUNC, O_RDONLY));
    // Writes go to the answer and to standard error (sanitizer reports) only.
    seccomp_rule_add(ctx, SCMP_ACT_ALLOW, SCMP_SYS(write), 1, SCMP_A0(SCMP_CMP_EQ, 1));
    seccomp_rule_add(ctx, SCMP_ACT_ALLOW, SCMP_SYS(write), 1, SCMP_A0(SCMP_CMP_EQ, 2));
#ifdef QV_SANITIZED
    // The sanitizers test whether memory is readable by writing it into a pipe of their own
    // (without that, every virtual call looks like a bad one) and keep the standard
    // descriptors open with dup before a report. Only test builds are sanitized.
    for (int call : {SCMP_SYS(pipe), SCMP_SYS(pipe2), SCMP_SYS(dup), SCMP_SYS(write)})
        seccomp_rule_add(ctx, SCMP_ACT_ALLOW, call, 0);
#endif
    seccomp_load(ctx);
    seccomp_release(ctx);
}

}  // namespace
#endif

int main(int argc, char** argv) {
    if (argc != 2 && argc != 3) {
        std::fputs("usage: quorvane-check <file> [<identity>]  (key on standard input)\n", stderr);
        return 2;
    }
    // The identity of the file the program opened: only that file is checked.
    std::optional<qv::FileIdentity> expected;
    if (argc == 3) {
        expected = qv::FileIdentity::FromText(argv[2]);
        if (!expected) {
            std::fputs("quorvane-check: unreadable identity\n", stderr);
            return 2;
        }
    }
    // No core files of a file that crashed us, and bounded memory for a crafted one.
    rlimit none{0, 0};
    setrlimit(RLIMIT_CORE, &none);
#if !defined(__SANITIZE_ADDRESS__) && !defined(QV_SANITIZED)
    rlimit memory{1024UL * 1024 * 1024, 1024UL * 1024 * 1024};
    setrlimit(RLIMIT_AS, &memory);
#endif
#ifdef QV_HAVE_SECCOMP
    RestrictSystemCalls();
#endif
    return qv::CheckerMain(argv[1], 0, 1, expected ? &*expected : nullptr);
}

#ifdef QV_SANITIZED
// The leak checker cannot work under the system-call filter; its report is not the answer.
extern "C" const char* __asan_default_options() { return "detect_leaks=0"; }
#endif
