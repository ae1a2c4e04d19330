// The result window's routines: opening it, showing and stepping through the results, going
// back, and deleting the shown result from the results or from the book as well.
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPoint>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <algorithm>
#include <memory>
#include <optional>
#include <vector>

#include "records/Records.h"
#include "search/Search.h"
#include "search/SearchWindows.h"
#include "search/frmSErg.h"
#include "shell/AppState.h"
#include "shell/Desktop.h"
#include "shell/Shell.h"
#include "shell/Steps.h"
#include "shell/WaitProgress.h"
#include "storage/BookSchema.h"
#include "storage/RowReader.h"

namespace {

QPointer<frmSErg> g_results;

void DestroyResultForm() {
    if (!g_results) return;
    frmSErg* form = g_results.data();
    g_results = nullptr;
    form->hide();
    // Often called from one of the window's own menu commands.
    form->deleteLater();
}

enum class BookAddress { Same, Changed, Gone };

// Finds the address numbered id in the book and compares it with the result's copy. On Same
// and Changed, cursor stands on it and asSeen holds it as read.
BookAddress FindBookAddress(const qv::Value& id, const std::vector<qv::Value>& copy,
                            const std::vector<std::string>& copyColumns,
                            std::unique_ptr<qv::TableCursor>& cursor,
                            std::vector<qv::Value>& asSeen) {
    cursor = App().BookDb->OpenTable("Daten");
    cursor->SetIndex(qv::kIndexDatenKey);
    if (id.IsNull()) return BookAddress::Gone;
    cursor->Seek("=", id);
    if (cursor->NoMatch()) return BookAddress::Gone;
    asSeen = cursor->RowAsRead();
    const std::vector<std::string>& columns = cursor->Columns();
    for (std::size_t i = 0; i < columns.size(); ++i) {
        qv::Value copied;
        for (std::size_t k = 0; k < copyColumns.size() && k < copy.size(); ++k)
            if (copyColumns[k] == columns[i]) copied = copy[k];
        if (!(copied == asSeen[i])) return BookAddress::Changed;
    }
    return BookAddress::Same;
}

bool AskDeleteChanged() {
    return ShowMessage(
               "Die Adresse wurde im Adreßbuch geändert, nachdem die Suche sie gefunden "
               "hat. Wollen Sie sie trotzdem aus dem Adreßbuch löschen?",
               "Löschen aus Original- bzw. Ergebnisdaten", MsgButtons::YesNo, MsgIcon::Question,
               MsgAnswer::No) == MsgAnswer::Yes;
}

void TellAddressGone() {
    ShowMessage(
        "Die Adresse ist im Adreßbuch nicht mehr vorhanden. Sie wird nur aus den "
        "Ergebnisdaten gelöscht.",
        "Löschen aus Original- bzw. Ergebnisdaten", MsgButtons::Ok, MsgIcon::Information);
}

}  // namespace

namespace {

// The main window's place when the result window took it over.
std::optional<QPoint> g_mainPlace;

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
    if (QWidget* main = MainForm()) {
        g_mainPlace = main->pos();
        main->hide();
    }
    g_results->show();
    g_results->activateWindow();
}

void UpdateResultCommandState() {
    frmSErg* form = g_results.data();
    if (!form) return;
    form->EnableChanges(App().UserLevel < qv::kLevelGast);
}

void ShowRecordS() {
    AppState& app = App();
    if (!app.BookDb) return;
    frmSErg* form = g_results.data();
    if (!form) return;

    qv::TableCursor* cursor = app.ResultSet.get();
    if (cursor && (!cursor->IsOpen() || !cursor->HasCurrent())) cursor = nullptr;

    ShowAddress(form->Block(), cursor);
    ShowPlace(form->Block(),
              "Gefundene Adresse: " + Num(app.ResultPos) + " aus " + Num(app.ResultCount),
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
    if (QWidget* main = MainForm()) {
        // Where it stood: a window manager places a window shown again where it finds room,
        // which is where the result window was.
        if (g_mainPlace) main->move(*g_mainPlace);
        main->show();
    }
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
    std::vector<qv::Value> copy;  // the result row as the search found it
    std::vector<std::string> copyColumns;
    if (!RunStep(kDeleteErrorTitle, [&] {
            if (!app.ResultSet)
                throw qv::EngineError(qv::kErrNoCurrentRecord, qv::NoCurrentRecord());
            id = app.ResultSet->GetField("IDNo");
            copy = app.ResultSet->RowAsRead();
            copyColumns = app.ResultSet->Columns();
        })) {
        return;
    }
    // From the book as well: only the address the user saw in his results, never a version
    // changed since the search without asking; a vanished address is reported.
    std::unique_ptr<qv::TableCursor> address;
    std::vector<qv::Value> asSeen;
    if (fromBook) {
        BookAddress state = BookAddress::Same;
        if (!RunStep(kDeleteErrorTitle,
                     [&] { state = FindBookAddress(id, copy, copyColumns, address, asSeen); })) {
            return;
        }
        if (state == BookAddress::Changed && !AskDeleteChanged()) return;
        if (state == BookAddress::Gone) {
            TellAddressGone();
            address.reset();
        }
    }
    // Every copy of the address goes; IS also matches a copy without a number. The results
    // have no index: in a large table the deletion reads all of them, shown in the wait
    // window once it takes longer than about a second.
    {
        WaitProgress progress("Suchergebnis wird gelöscht ....", true);
        const double rows = std::max<double>(app.ResultCount, 1);
        const qv::ProgressScope scanning(*app.BookDb, [&](std::int64_t scanned) {
            progress.Report(static_cast<double>(scanned) / rows);
        });
        if (!RunStep(kDeleteErrorTitle, [&] {
                app.BookDb->ExecuteSql("DELETE FROM " + table + " WHERE IDNo " +
                                           app.BookDb->Dialect().nullSafeEquals + " ?1",
                                       {id});
            })) {
            return;
        }
    }
    while (address) {
        qv::CheckedWrite outcome = qv::CheckedWrite::Done;
        if (!RunStep(kDeleteErrorTitle, [&] { outcome = address->DeleteIfUnchanged(asSeen); }))
            return;
        if (outcome == qv::CheckedWrite::Gone) TellAddressGone();
        if (outcome != qv::CheckedWrite::Changed) break;
        if (!AskDeleteChanged()) break;
        if (!RunStep(kDeleteErrorTitle, [&] { asSeen = address->RowAsRead(); })) return;
    }
    if (!RunStep(kDeleteErrorTitle, [&] {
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
    if (!RunStep(kDeleteErrorTitle, [&] {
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
