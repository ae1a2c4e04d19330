// The error rule of every command: a failed engine or file step is shown with its description,
// titled by the command's prefix and the error number, with Retry and Cancel; Retry runs
// exactly the failing step again. Display and tidy-up routines ignore failures step by step.
#pragma once

#include <QString>
#include <functional>
#include <utility>

// The titles of the error boxes, each followed by one blank and the error number (ErrorTitle).
// "Format-Fehler: " alone ends in a blank of its own, so its number follows two.
inline const QString kIoErrorTitle = QStringLiteral("I/O Fehler:");
inline const QString kInputErrorTitle = QStringLiteral("Eingabefehler:");
inline const QString kErrorTitle = QStringLiteral("Fehler:");
inline const QString kSysIoErrorTitle = QStringLiteral("Sys I/O Fehler:");
inline const QString kStartErrorTitle = QStringLiteral("Start-Fehler:");
inline const QString kConfigErrorTitle = QStringLiteral("Konfigurationsfehler:");
inline const QString kFormatErrorTitle = QStringLiteral("Format-Fehler: ");
// Without a number.
inline const QString kDeleteErrorTitle = QStringLiteral("Löschfehler");

// A failure as the user sees it: its number and its German text.
struct StepFailure {
    int number = 0;
    QString description;
};

// The failure the exception being handled stands for: engine and file errors, import line
// errors, lack of memory, anything else. Call it only inside a catch block.
StepFailure CurrentFailure();

// An error box title: the prefix, then the number with its one leading blank (the sign
// place). A prefix that ends with a blank of its own keeps it, giving two.
QString ErrorTitle(const QString& prefix, int number);

// The box of the rule, critical icon, Retry as default; true when the user chose Retry.
bool AskRetry(const QString& prefix, const StepFailure& failure);

// Optional work around the box: beforeMessage runs before each box (a wait window goes
// away), afterRetry before each repetition (it comes back).
struct StepHooks {
    std::function<void()> beforeMessage;
    std::function<void()> afterRetry;
};

// Runs one step until it succeeds (true) or the user cancels after a failure (false).
template <typename Step>
bool RunStep(const QString& prefix, Step&& step, const StepHooks& hooks = {}) {
    for (;;) {
        StepFailure failure;
        try {
            step();
            return true;
        } catch (...) {
            failure = CurrentFailure();
        }
        if (hooks.beforeMessage) hooks.beforeMessage();
        if (!AskRetry(prefix, failure)) return false;
        if (hooks.afterRetry) hooks.afterRetry();
    }
}

// A step of writing a file: a failed write leaves the stream unusable, so Retry starts the
// whole file over (StartOver) instead of repeating the step.
enum class WriteOutcome { Done, Cancelled, StartOver };
template <typename Step>
WriteOutcome RunWriteStep(const QString& prefix, Step&& step) {
    try {
        step();
        return WriteOutcome::Done;
    } catch (...) {
        return AskRetry(prefix, CurrentFailure()) ? WriteOutcome::StartOver
                                                  : WriteOutcome::Cancelled;
    }
}

// Runs a step of a display or tidy-up routine: a failure is dropped and the routine goes on
// with its next step. True when the step succeeded.
template <typename Step>
bool IgnoringFailure(Step&& step) {
    try {
        std::forward<Step>(step)();
        return true;
    } catch (...) {
        return false;
    }
}
