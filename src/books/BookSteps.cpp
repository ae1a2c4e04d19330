#include "books/BookSteps.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QLabel>
#include <QMainWindow>

#include "shell/Locations.h"
#include "shell/Routines.h"
#include "storage/Database.h"

namespace books {

bool AskRetry(const QString& titlePrefix, const std::exception& error) {
    int number = 0;
    QString text = QString::fromUtf8(error.what());
    if (const auto* engine = dynamic_cast<const qv::EngineError*>(&error)) {
        number = engine->Number();
        text = Q(engine->Description());
    }
    return ShowMessage(text, titlePrefix + Num(number), MsgButtons::RetryCancel, MsgIcon::Critical,
                       MsgAnswer::Retry) == MsgAnswer::Retry;
}

bool RunStep(const QString& titlePrefix, const std::function<void()>& step,
             const std::function<void()>& beforeMessage, const std::function<void()>& afterRetry) {
    for (;;) {
        try {
            step();
            return true;
        } catch (const std::exception& error) {
            if (beforeMessage) beforeMessage();
            if (!AskRetry(titlePrefix, error)) return false;
            if (afterRetry) afterRetry();
        }
    }
}

void CloseBookHandles() {
    AppState& app = App();
    // Cursors first: they belong to the database.
    for (auto* cursor : {&app.ResultSet, &app.AddressSet, &app.UsersSet}) {
        try {
            if (*cursor) (*cursor)->CloseTable();
        } catch (...) {
        }
        cursor->reset();
    }
    try {
        if (app.BookDb) app.BookDb->CloseDatabase();
    } catch (...) {
    }
    app.BookDb.reset();
}

bool CloseOpenBookFirst(const QString& question) {
    AppState& app = App();
    if (!app.BookOpen) return true;
    if (ShowMessage(question, QStringLiteral("Achtung: geöffnete Adreßbuch-Datei zuerst schließen"),
                    MsgButtons::YesNo, MsgIcon::Information, MsgAnswer::No) != MsgAnswer::Yes) {
        return false;
    }
    app.AddressCount = 0;
    app.AddressPos = 0;
    ClearMainFields();
    if (auto* info = Ctl<QLabel>(MainForm(), "lblInfo")) info->clear();
    app.BookOpen = false;
    UpdateCommandState();
    app.BookTitle.clear();
    UpdateCaption();
    CloseBookHandles();
    return true;
}

std::string CheckerProgram() {
    const QString beside =
        QCoreApplication::applicationDirPath() + QStringLiteral("/quorvane-check");
    if (QFileInfo(beside).isExecutable()) return S(beside);
#ifdef QV_CHECKER_BUILD_PATH
    return QV_CHECKER_BUILD_PATH;
#else
    return S(beside);
#endif
}

FileDialogRequest BookFileRequest(bool save, const QString& title) {
    FileDialogRequest request;
    request.save = save;
    request.filter = QStringLiteral("MS-Access Dateien (*.MDB)|*.MDB");
    // A book on a server is opened through its link file; one is never created here.
    if (!save) request.filter += QStringLiteral("|Server-Adreßbücher (*.QVS)|*.QVS");
    request.title = title;
    request.startDir = FileDialogStartDir();
    request.defaultExt = QStringLiteral("MDB");
    request.presetName = QStringLiteral(" ");
    request.hideReadOnly = true;
    request.noChangeDir = true;
    request.noReadOnlyReturn = true;
    if (save) {
        request.overwritePrompt = true;
        request.pathMustExist = true;
    }
    return request;
}

}  // namespace books
