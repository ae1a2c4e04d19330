// The desktop of the measured program: answers every question with No (no result window opens
// after a search, an import stores duplicates too), every error with Cancel, and every file
// dialog with the prepared path. Errors and done messages are counted.
#pragma once

#include <QString>
#include <cstdio>
#include <memory>
#include <optional>

#include "shell/Desktop.h"

namespace qv::bench {

class BenchDesktop : public Desktop {
public:
    QString file;
    int errors = 0;
    int informations = 0;

    MsgAnswer Message(const MessageRequest& r) override {
        if (r.icon == MsgIcon::Critical) {
            ++errors;
            std::fprintf(stderr, "%s: %s\n", qPrintable(r.title), qPrintable(r.text));
        }
        if (r.icon == MsgIcon::Information) ++informations;
        if (r.buttons == MsgButtons::YesNo || r.buttons == MsgButtons::YesNoCancel)
            return MsgAnswer::No;
        if (r.buttons == MsgButtons::RetryCancel) return MsgAnswer::Cancel;
        return MsgAnswer::Ok;
    }
    std::optional<QString> FileDialog(const FileDialogRequest&) override { return file; }
    void PrinterSetup() override {}
    std::unique_ptr<PrintJob> StartPrint() override { return nullptr; }
    void OpenLink(const QString&) override {}
    void OpenHelp(const QString&) override {}
    void Beep() override {}
};

}  // namespace qv::bench
