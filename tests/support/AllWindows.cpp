/*
 * Builds a window from its object name, for tests that go through all of them. EveryWindowName
 * supplies the names and MakeWindow compares its argument with them one after the other. The two
 * lists are kept by hand: a name entered only in the first makes MakeWindow return nullptr for it.
 * Some windows come from the program's own accessors and others from new, but the caller gets a
 * bare pointer either way and nothing is deleted here.
 */
#include "support/AllWindows.h"

#include "books/frmAnmelden.h"
#include "books/frmNewUser.h"
#include "records/RecordWindows.h"
#include "records/frmAdd.h"
#include "records/frmEdit.h"
#include "search/frmSErg.h"
#include "search/frmSuchen.h"
#include "shell/HelpViewer.h"
#include "shell/Locations.h"
#include "shell/Shell.h"
#include "shell/frmStart.h"
#include "shell/frmWarten.h"
#include "sync/window/SyncWindows.h"
#include "system/frmKonfig.h"
#include "system/frmPWD.h"
#include "users/frmDelUser.h"
#include "users/frmPasswortAendern.h"
#include "users/frmRechte.h"
#include "users/frmUserList.h"

const std::vector<QString>& EveryWindowName() {
    // Built on the first call and kept until the program ends, so callers may hold on to the
    // reference.
    static const std::vector<QString> names = {"frmMain",     "frmSErg",
                                               "frmAdd",      "frmEdit",
                                               "frmSuchen",   "frmAnmelden",
                                               "frmNewUser",  "frmKonfig",
                                               "frmPWD",      "frmPasswortAendern",
                                               "frmDelUser",  "frmRechte",
                                               "frmUserList", "frmStart",
                                               "frmWarten",   "frmHilfe",
                                               "frmCardDav",  "frmAdressbuchWahl",
                                               "frmAbgleich", "frmKonflikt"};
    return names;
}

QWidget* MakeWindow(const QString& name) {
    if (name == "frmMain") return MainForm();
    if (name == "frmSErg") return new frmSErg;
    if (name == "frmAdd") return AddForm();
    if (name == "frmEdit") return EditForm();
    if (name == "frmSuchen") return new frmSuchen;
    if (name == "frmAnmelden") return new frmAnmelden;
    if (name == "frmNewUser") return new frmNewUser;
    if (name == "frmKonfig") return new frmKonfig(nullptr);
    if (name == "frmPWD") return new frmPWD(nullptr);
    if (name == "frmPasswortAendern") return new frmPasswortAendern;
    if (name == "frmDelUser") return new frmDelUser;
    if (name == "frmRechte") return new frmRechte;
    if (name == "frmUserList") return new frmUserList;
    if (name == "frmStart") return new frmStart;
    if (name == "frmWarten") return new frmWarten;
    if (name == "frmCardDav") return new frmCardDav(nullptr);
    // This window gets its entries through the constructor; one sample entry gives it a row with
    // text to look at.
    if (name == "frmAdressbuchWahl")
        return new frmAdressbuchWahl(nullptr, {QStringLiteral("Kontakte  (https://dav.example/)")});
    if (name == "frmAbgleich") return new frmAbgleich(nullptr);
    // The sample message has a line break and a sentence long enough to wrap, which matters to the
    // tests with large text.
    if (name == "frmKonflikt")
        return new frmKonflikt(nullptr, QStringLiteral("Adresse: Muster, Hans\nDie Adresse wurde "
                                                       "inzwischen von einem anderen Benutzer "
                                                       "geändert."));
    // The help viewer is not constructed here: ShowHelpViewer has to run first, and
    // HelpViewerWindow then hands out the window it left.
    if (name == "frmHilfe") {
        ShowHelpViewer(HelpFileLocation());
        return HelpViewerWindow();
    }
    return nullptr;
}
