// The result window's routines: opening it, showing and stepping through the results, going
// back, and deleting the shown result from the results or from the book as well.
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>

#include "records/Records.h"
#include "search/Search.h"
#include "search/SearchWindows.h"
#include "search/frmSErg.h"
#include "shell/AppState.h"
#include "shell/Desktop.h"
#include "shell/Shell.h"
#include "shell/Steps.h"
#include "storage/BookSchema.h"

namespace {

QPointer<frmSErg> g_results;

const QString kDeleteError = "Löschfehler";

void DestroyResultForm() {
    if (!g_results) return;
    frmSErg* form = g_results.data();
    g_results = nullptr;
    form->hide();
    // Often called from one of the window's own menu commands.
    form->deleteLater();
}

}  // namespace

QMainWindow* ResultForm() { return g_results.data(); }

void ManageResults() {
    AppState& app = App();
    if (!app.BookDb) return;
    std::int64_t count = 0;
    try {
        if (app.ResultSet && app.ResultSet->IsOpen()) count = app.ResultSet->RecordCount();
    } catch (const qv::EngineError&) {
        count = 0;
    }
    app.ResultCount = static_cast<std::int32_t>(count);
    if (app.ResultCount == 0) {
        app.ResultPos = 0;
        ShowMessage("Die Anzahl der gefundenen Adressen ist (0), Verwaltung ist nicht möglich!",
                    "Verwaltung ist nicht möglich", MsgButtons::Ok, MsgIcon::Information);
        return;
    }
    try {
        app.ResultSet->MoveFirst();
    } catch (const qv::EngineError&) {
        // The display shows what it can read.
    }
    app.ResultPos = 1;

    DestroyResultForm();
    g_results = new frmSErg();
    UpdateResultCommandState();
    ShowRecordS();
    g_results->setWindowTitle("Suchergebnisse des Benutzers: " + app.UserName);
    if (QWidget* main = MainForm()) main->hide();
    g_results->show();
    g_results->activateWindow();
}

void UpdateResultCommandState() {
    frmSErg* form = g_results.data();
    if (!form) return;
    const bool mayChange = App().UserLevel < 3;
    for (const char* name : {"mnuErgebnisdatenExport", "mnuErgebnisdatenLoeschenO"}) {
        if (auto* action = Ctl<QAction>(form, name)) action->setEnabled(mayChange);
    }
}

void ShowRecordS() {
    AppState& app = App();
    if (!app.BookDb) return;
    frmSErg* form = g_results.data();
    if (!form) return;

    qv::TableCursor* cursor = app.ResultSet.get();
    if (cursor && (!cursor->IsOpen() || !cursor->HasCurrent())) cursor = nullptr;

    ShowAddress(form, cursor);
    ShowPlace(form, "Gefundene Adresse: " + Num(app.ResultPos) + " aus " + Num(app.ResultCount),
              QColor(255, 0, 0));
}
void GotoRecordS(int code) {
    AppState& app = App();
    if (!app.BookDb) return;
    if (code < NavFirst || code > NavLast) {
        ShowMessage("Error in Module1(GotoRecordS)", ErrorTitle("Falsche Eingabe: ", code),
                    MsgButtons::Ok, MsgIcon::Critical);
        return;
    }
    if (app.ResultSet) MoveCursor(*app.ResultSet, code);
}

void NavigateResults(int code) {
    AppState& app = App();
    if (!app.BookDb) return;
    switch (code) {
        case NavFirst:
            app.ResultPos = app.ResultCount > 0 ? 1 : 0;
            break;
        case NavPrevious:
            if (app.ResultPos <= 1) {
                TheDesktop().Beep();
                return;
            }
            --app.ResultPos;
            break;
        case NavNext:
            if (app.ResultPos >= app.ResultCount) {
                TheDesktop().Beep();
                return;
            }
            ++app.ResultPos;
            break;
        case NavLast:
            app.ResultPos = app.ResultCount;
            break;
        default:
            break;
    }
    GotoRecordS(code);
    ShowRecordS();
}

void ReturnFromResults() {
    DestroyResultForm();
    if (QWidget* main = MainForm()) main->show();
}

void DeleteFromResults(int scope) {
    AppState& app = App();
    if (!app.BookDb) return;

    const bool fromBook = scope == 2;
    const MsgAnswer answer =
        fromBook ? ShowMessage(
                       "Soll diese Adresse wirklich aus den Original- und Ergebnisdaten "
                       "gelöscht werden?",
                       "Löschen aus Original- bzw. Ergebnisdaten", MsgButtons::YesNo,
                       MsgIcon::Question, MsgAnswer::No)
                 : ShowMessage("Soll diese Adresse wirklich aus Ergebnisdaten gelöscht werden?",
                               "Löschen nur aus Ergebnisdaten", MsgButtons::YesNo,
                               MsgIcon::Question, MsgAnswer::Yes);
    if (answer != MsgAnswer::Yes) return;

    const std::string table = qv::QuoteIdentifier(qv::ResultTableName(S(app.UserName)));
    qv::Value id;
    if (!RunStep(kDeleteError, [&] {
            if (!app.ResultSet)
                throw qv::EngineError(qv::kErrNoCurrentRecord, "Kein aktueller Datensatz");
            id = app.ResultSet->GetField("IDNo");
        })) {
        return;
    }
    // Every copy of the address goes; IS also matches a copy without a number.
    if (!RunStep(kDeleteError, [&] {
            app.BookDb->ExecuteSql("DELETE FROM " + table + " WHERE IDNo IS ?1", {id});
        })) {
        return;
    }
    if (fromBook && !RunStep(kDeleteError, [&] {
            app.BookDb->ExecuteSql("DELETE FROM Daten WHERE IDNo = ?1", {id});
        })) {
        return;
    }
    if (!RunStep(kDeleteError, [&] {
            const std::int64_t count = app.AddressSet ? app.AddressSet->RecordCount() : 0;
            app.AddressCount = static_cast<std::int32_t>(count);
            if (count > 0) {
                app.AddressSet->MoveFirst();
                app.AddressPos = 1;
            } else {
                app.AddressPos = 0;
            }
        })) {
        return;
    }
    if (!RunStep(kDeleteError, [&] {
            const std::int64_t count = app.ResultSet->RecordCount();
            app.ResultCount = static_cast<std::int32_t>(count);
            if (count > 0) {
                app.ResultSet->MoveFirst();
                app.ResultPos = 1;
            } else {
                app.ResultPos = 0;
            }
        })) {
        return;
    }
    if (app.ResultPos > 0) {
        ShowRecordS();
    } else {
        ReturnFromResults();
    }
    if (app.AddressPos > 0) {
        ShowRecord();
    } else {
        ClearMainFields();
    }
}
