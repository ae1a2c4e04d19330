// "&Liste aller Benutzer": every user of the book in name order, beside the main window.
#include <QListWidget>
#include <QMainWindow>
#include <QPointer>

#include "shell/AppState.h"
#include "shell/Shell.h"
#include "users/UserRights.h"
#include "users/Users.h"
#include "users/frmUserList.h"

namespace {

// The one open list; a second command rebuilds it instead of opening another.
QPointer<frmUserList> openList;

// The lines of the list in IName order. False when the user cancelled after an engine error.
bool CollectUsers(QStringList& lines) {
    qv::TableCursor& usersSet = *App().UsersSet;
    const QString& title = kErrorTitle;
    bool empty = false;
    if (!RunStep(title, [&] {
            empty = usersSet.RecordCount() == 0;
            if (!empty) usersSet.MoveFirst();
        })) {
        return false;
    }
    if (empty) return true;
    for (int n = 1;; ++n) {
        bool atEnd = false;
        if (!RunStep(title, [&] { atEnd = usersSet.AtEnd(); })) return false;
        if (atEnd) return true;
        QString line;
        if (!RunStep(title, [&] {
                line = Num(n) + "- " + Q(usersSet.GetField("Name").ToText()) + " (" +
                       users::LevelName(users::ReadLevel(usersSet)) + ")";
            })) {
            return false;
        }
        lines << line;
        if (!RunStep(title, [&] { usersSet.MoveNext(); })) return false;
    }
}

}  // namespace

void ListUsers() {
    if (!users::BookReady()) return;
    QStringList lines;
    if (!CollectUsers(lines)) {
        // A list cut short would pass for the whole one.
        if (openList) openList->close();
        return;
    }
    if (!openList) openList = new frmUserList(MainForm());
    // The list shows this book's users: it goes when the book does.
    WhenBookCloses([] {
        if (openList) openList->close();
    });
    openList->lstUsers->clear();
    openList->lstUsers->addItems(lines);
    openList->show();
    openList->raise();
    openList->activateWindow();
}
