// The Desktop seam: every message box, file dialog, printer dialog, print job, link, help
// viewer and beep goes through here, so tests can answer and record them.
#pragma once

#include <QImage>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>

enum class MsgButtons { Ok, YesNo, RetryCancel, YesNoCancel };
enum class MsgIcon { None, Critical, Question, Exclamation, Information };
enum class MsgAnswer { Ok, Yes, No, Retry, Cancel };

struct MessageRequest {
    QString text;
    QString title;
    MsgButtons buttons = MsgButtons::Ok;
    MsgIcon icon = MsgIcon::None;
    MsgAnswer defaultButton = MsgAnswer::Ok;
};

// The file dialog dlgMain. filter is in the form "Text Dateien (*.TXT)|*.TXT".
struct FileDialogRequest {
    bool save = false;
    QString filter;
    QString title;
    QString startDir;
    QString defaultExt;  // added to a name typed without extension
    QString presetName;  // initial file name
    // Instead of a preset name, the name field keeps what the shared dialog last held.
    bool keepLastName = false;
    bool overwritePrompt = false;
    bool hideReadOnly = false;
    bool noChangeDir = false;
    bool pathMustExist = false;
    bool noReadOnlyReturn = false;
    // With several file types in the filter: set to the 0-based type the user chose.
    int* chosenType = nullptr;
};

// One print document: text lines in the printer's default font, pictures, end of document.
class PrintJob {
public:
    virtual ~PrintJob() = default;
    virtual void PrintLine(const QString& line) = 0;
    virtual void PrintPicture(const QImage& picture) = 0;
    virtual void EndDoc() = 0;
};

class Desktop {
public:
    virtual ~Desktop() = default;
    virtual MsgAnswer Message(const MessageRequest& request) = 0;
    // Full path chosen, or nullopt on cancel.
    virtual std::optional<QString> FileDialog(const FileDialogRequest& request) = 0;
    // The printer set-up dialog; the chosen printer is used by later print jobs.
    virtual void PrinterSetup() = 0;
    // nullptr when no printer can be had.
    virtual std::unique_ptr<PrintJob> StartPrint() = 0;
    // Hands an address to the desktop's open service; never through a shell.
    virtual void OpenLink(const QString& address) = 0;
    virtual void OpenHelp(const QString& helpFile) = 0;
    virtual void Beep() = 0;
};

Desktop& TheDesktop();
// Replaces the desktop (tests install a scripted one); returns the previous one.
std::unique_ptr<Desktop> SetDesktop(std::unique_ptr<Desktop> desktop);

// Shorthand for a message box.
MsgAnswer ShowMessage(const QString& text, const QString& title, MsgButtons buttons, MsgIcon icon,
                      MsgAnswer defaultButton = MsgAnswer::Ok);
