// The production desktop: Qt's message boxes, file and printer dialogs, printing, the
// desktop's open service and our help viewer.
#pragma once

#include <QStringList>
#include <memory>

#include "shell/Desktop.h"

class QPrinter;

class QtDesktop : public Desktop {
public:
    QtDesktop();
    ~QtDesktop() override;

    MsgAnswer Message(const MessageRequest& request) override;
    std::optional<QString> FileDialog(const FileDialogRequest& request) override;
    void PrinterSetup() override;
    std::unique_ptr<PrintJob> StartPrint() override;
    void OpenLink(const QString& address) override;
    void OpenHelp(const QString& helpFile) override;
    void Beep() override;

private:
    QPrinter& Printer();
    std::shared_ptr<QPrinter> printer_;
};

// "Text Dateien (*.TXT)|*.TXT" -> {"Text Dateien (*.TXT *.txt)"}: one Qt name filter per
// description/pattern pair, each extension in both letter cases.
QStringList QtNameFilters(const QString& filter);
// The directory a file dialog starts in: the given one when it exists here, else the home
// directory (a drive letter such as "C:\" means nothing on this system).
QString StartDirectoryFor(const QString& dir);
// Prints through a real QPrinter (used by the desktop and by tests that print into a PDF).
// nullptr when the printer cannot be started.
std::unique_ptr<PrintJob> StartPrinterJob(std::shared_ptr<QPrinter> printer);
