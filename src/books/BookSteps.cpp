/*
 * Clears the way for another book and supplies what choosing and checking its file needs. An open
 * book is closed only after the user's consent, and its address count and position in the shared
 * application state are reset before that. The checker's path and the dialog request are worked
 * out afresh at each call and keep no state.
 */
#include "books/BookSteps.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QLabel>
#include <QMainWindow>

#include "books/Books.h"
#include "shell/Locations.h"
#include "shell/Shell.h"
#include "storage/BookOpening.h"

namespace books {

bool CloseOpenBookFirst(const QString& question) {
    AppState& app = App();
    if (!app.BookOpen) return true;
    // Any answer other than Yes keeps the book open and leaves the state untouched.
    if (ShowMessage(question, QStringLiteral("Achtung: geöffnete Adreßbuch-Datei zuerst schließen"),
                    MsgButtons::YesNo, MsgIcon::Information, MsgAnswer::No) != MsgAnswer::Yes) {
        return false;
    }
    app.AddressCount = 0;
    app.AddressPos = 0;
    CloseBook();
    return true;
}

std::string CheckerProgram() {
    const QString beside =
        QCoreApplication::applicationDirPath() + QStringLiteral("/quorvane-check");
    if (QFileInfo(beside).isExecutable()) return S(beside);
#ifdef QV_CHECKER_BUILD_PATH
    return QV_CHECKER_BUILD_PATH;
#else
    // Names the expected place even though no executable was found there.
    return S(beside);
#endif
}

FileDialogRequest BookFileRequest(bool save, const QString& title) {
    FileDialogRequest request;
    request.save = save;
    // A book on a server is opened through its link file; one is never created here.
    request.filter = Q(qv::BookFileFilter(save));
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
