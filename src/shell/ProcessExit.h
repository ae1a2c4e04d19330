// Ending the process. The program's ends (ExitProgram, a refused start) all go through
// EndProcess, whose last step is a replaceable hook: the program's hook ends the process,
// a test's hook records the call and returns.
#pragma once

#include <functional>

using ExitHook = std::function<void(int code)>;

// Installs a hook (an empty one restores the default, which ends the process); returns the
// previous hook.
ExitHook SetExitHook(ExitHook hook);
// Runs the hook. Does not return in the program; when a test's hook returns, ProcessEnded()
// is true from then on, and the caller leaves at once.
void EndProcess(int code);
bool ProcessEnded();
void ClearProcessEnded();
