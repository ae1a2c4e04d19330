// Helpers shared by creating and opening a book: engine steps with the Retry/Cancel box,
// and closing the open book before another is opened or created.
#pragma once

#include <QString>
#include <exception>
#include <functional>
#include <string>

#include "shell/AppState.h"
#include "shell/Desktop.h"

namespace books {

// Shows an engine (or other) failure as "<prefix> <number>" with Retry and Cancel.
// True when the user asks to retry.
bool AskRetry(const QString& titlePrefix, const std::exception& error);

// Runs one step until it succeeds (true) or the user cancels after a failure (false).
// beforeMessage runs before each failure box, afterRetry before each repetition.
bool RunStep(const QString& titlePrefix, const std::function<void()>& step,
             const std::function<void()>& beforeMessage = {},
             const std::function<void()>& afterRetry = {});

// Closes every cursor and the book database, ignoring failures; the handles are empty after.
void CloseBookHandles();

// Asks whether the open book may be closed (question text differs by command) and closes
// it. False when the user keeps the book open.
bool CloseOpenBookFirst(const QString& question);

// Path of the file checker program: beside the executable, else the one of the build tree.
std::string CheckerProgram();

// The file dialog request of dlgMain for address-book files.
FileDialogRequest BookFileRequest(bool save, const QString& title);

}  // namespace books
