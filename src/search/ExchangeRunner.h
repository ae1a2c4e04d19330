// The window side of the exchange pipelines, shared by every export and import command: the
// empty test, the file dialog, the wait window with its progress, the message boxes of the
// error rule and the refusals, and the counters and display after an import.
#pragma once

#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

#include "exchange/Pipelines.h"
#include "shell/Desktop.h"

namespace qv {
class TableCursor;
}

struct ExportCommand {
    qv::TableCursor* cursor = nullptr;
    std::int64_t count = 0;
    QString emptyText;
    QString emptyTitle;
    FileDialogRequest dialog;  // save, overwrite prompt and the usual options set by the runner
    QString waitText;
    // The format for the file type chosen in the dialog (0 when it offers one type).
    std::function<qv::ExportFormat&(int type)> format;
};

// The path and the number of addresses written; nothing when the command was refused or
// cancelled. The wait window is hidden afterwards.
std::optional<std::pair<QString, std::int64_t>> RunExportCommand(const ExportCommand& command);

// " 12 Adressen wurden mit Erfolg in die Datei: <path> exportiert!"
QString ExportDoneText(const std::pair<QString, std::int64_t>& done);

struct ImportCommand {
    FileDialogRequest dialog;  // open; the usual options set by the runner
    QString waitText;
    QString questionTitle;  // of the duplicates question
    qv::ImportFormat* format = nullptr;
    qv::ImportOptions options;
};

// Runs the import into the open book and sets the counters and the display after it; the
// outcome, or nothing when no book is open or the dialog was cancelled.
std::optional<qv::ImportOutcome> RunImportCommand(const ImportCommand& command);
