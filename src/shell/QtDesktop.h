// The production desktop: Qt's message boxes, file and printer dialogs, printing, the
// desktop's open service and our help viewer.
#pragma once

#include <QStringList>
#include <memory>
#include <optional>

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

    // The program that opens links (one argument, no shell); tests put a stand-in here.
    void SetLinkLauncher(const QString& program) { linkLauncher_ = program; }
    // The printers the set-up form offers; by default those installed.
    void SetPrinterNames(const QStringList& names) { printerNames_ = names; }
    // The printer the next print job goes to.
    QString PrinterName();

private:
    QPrinter& Printer();
    std::shared_ptr<QPrinter> printer_;
    QString linkLauncher_ = QStringLiteral("xdg-open");
    std::optional<QStringList> printerNames_;
    QString lastName_;       // the file name the shared dialog last held
    QString chosenPrinter_;  // the set-up form's choice, for every later print job
};

// What a stored web or mail address hands to the desktop: the text exactly as stored when it
// names a scheme ("https:", "mailto:"); otherwise "http://" before it, percent-encoded, since
// a link without a scheme cannot be opened. "" when nothing can be made of it.
QString LinkForDesktop(const QString& address);

// "Text Dateien (*.TXT)|*.TXT" -> {"Text Dateien (*.TXT *.txt)"}: one Qt name filter per
// description/pattern pair, each extension in both letter cases.
QStringList QtNameFilters(const QString& filter);
// The directory a file dialog starts in: the given one when it exists here, else the home
// directory (a drive letter such as "C:\" means nothing on this system).
QString StartDirectoryFor(const QString& dir);
// Prints through a real QPrinter (used by the desktop and by tests that print into a PDF).
// nullptr when the printer cannot be started.
std::unique_ptr<PrintJob> StartPrinterJob(std::shared_ptr<QPrinter> printer);
