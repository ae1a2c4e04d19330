#include "books/BookSteps.h"

#include "books/Books.h"
#include "shell/Shell.h"
#include "storage/Database.h"

namespace books {

bool CloseOpenBookFirst(const QString& question) {
    AppState& app = App();
    if (!app.BookOpen) return true;
    if (ShowMessage(question, QStringLiteral("Achtung: geöffnete Adreßbuch-Datei zuerst schließen"),
                    MsgButtons::YesNo, MsgIcon::Information, MsgAnswer::No) != MsgAnswer::Yes) {
        return false;
    }
    app.AddressCount = 0;
    app.AddressPos = 0;
    CloseBook();
    return true;
}

FileDialogRequest BookFileRequest(bool save, const QString& title) {
    FileDialogRequest request;
    request.save = save;
    request.filter = QStringLiteral("MS-Access Dateien (*.MDB)|*.MDB");
    request.title = title;
    request.startDir = ProgramDir();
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
