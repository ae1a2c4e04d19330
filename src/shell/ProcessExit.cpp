#include "shell/ProcessExit.h"

#include <cstdio>
#include <cstdlib>

namespace {

void DefaultExit(int code) {
    std::fflush(nullptr);
    // At once: no further event code runs, and every window goes with the process.
    std::_Exit(code);
}

ExitHook& Hook() {
    static ExitHook hook = DefaultExit;
    return hook;
}

bool& Ended() {
    static bool ended = false;
    return ended;
}

}  // namespace

ExitHook SetExitHook(ExitHook hook) {
    ExitHook previous = std::move(Hook());
    Hook() = hook ? std::move(hook) : ExitHook(DefaultExit);
    return previous;
}

void EndProcess(int code) {
    Ended() = true;
    Hook()(code);
}

bool ProcessEnded() { return Ended(); }

void ClearProcessEnded() { Ended() = false; }
