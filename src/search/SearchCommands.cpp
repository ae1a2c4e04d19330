// Opening the search window and running the search it describes.
#include <QCheckBox>
#include <QMainWindow>
#include <QPointer>
#include <algorithm>
#include <optional>

#include "search/Search.h"
#include "search/SearchWindows.h"
#include "search/core/Query.h"
#include "search/frmSuchen.h"
#include "shell/AppState.h"
#include "shell/Desktop.h"
#include "shell/Shell.h"
#include "shell/Steps.h"
#include "shell/WaitProgress.h"
#include "storage/BookSchema.h"
#include "storage/RowReader.h"

namespace {

QPointer<frmSuchen> g_search;

const QString kSearchWait = "Suchergebnis wird erstellt ....";

std::string ResultTable() { return qv::ResultTableName(S(App().UserName)); }

// After a failed search the result cursor must still stand over the result table, with the
// counters telling its size. Failures here are swallowed: there is nothing left to retry.
std::int64_t RecoverResults() {
    AppState& app = App();
    try {
        if (!app.ResultSet || !app.ResultSet->IsOpen()) {
            app.ResultSet.reset();
            app.ResultSet = app.BookDb->OpenTable(ResultTable());
        }
        const std::int64_t count = app.ResultSet->RecordCount();
        if (count > 0) app.ResultSet->MoveFirst();
        return count;
    } catch (const qv::EngineError&) {
        app.ResultSet.reset();
        return 0;
    }
}

}  // namespace

QWidget* SearchForm() { return g_search.data(); }

void DestroySearchForm() {
    if (!g_search) return;
    frmSuchen* form = g_search.data();
    g_search = nullptr;
    form->hide();
    // The window may be destroyed from inside one of its own button handlers.
    form->deleteLater();
}

void StartSearch() {
    if (!App().BookDb) return;
    DestroySearchForm();
    g_search = new frmSuchen();
    if (QWidget* main = MainForm()) main->hide();
    g_search->show();
    g_search->activateWindow();
}

void RunSearch() {
    AppState& app = App();
    if (!app.BookDb) return;
    frmSuchen* form = g_search.data();
    if (!form) return;

    const qv::SearchCriteria criteria = form->Criteria();
    const bool overwrite = form->Overwrite();
    const std::string table = ResultTable();

    std::int64_t before = 0;
    std::int64_t after = 0;
    bool ok = true;
    // A search of a large book runs for seconds: then the wait window shows how far the
    // copy has scanned the book. A short search shows no window at all.
    std::optional<WaitProgress> progress(std::in_place, kSearchWait, true);
    // Emptying the old results and scanning the book share the display by their rows.
    const double books = std::max<double>(app.AddressCount, 1);
    const double olds = overwrite ? std::max<double>(app.ResultCount, 0) : 0;
    const double emptying = olds / (olds + books);
    double shown = 0;
    std::optional<qv::ProgressScope> scanning(
        std::in_place, *app.BookDb, [&](std::int64_t scanned) {
            // Only the copy scans; the emptying reports its own progress. Without a measure
            // the window still gets its repaint.
            if (scanned > 0)
                shown = emptying + (1 - emptying) * static_cast<double>(scanned) / books;
            progress->Report(shown);
        });
    if (overwrite) {
        ok = RunStep(kIoErrorTitle, [&] {
            app.BookDb->DeleteAllRows(table, [&](double done) {
                shown = emptying * done;
                progress->Report(shown);
            });
        });
    }
    if (ok) {
        ok = RunStep(kIoErrorTitle, [&] {
            if (!app.ResultSet || !app.ResultSet->IsOpen()) {
                app.ResultSet.reset();
                app.ResultSet = app.BookDb->OpenTable(table);
            }
            before = app.ResultSet->RecordCount();
        });
    }
    if (ok) {
        const qv::Statement copy = qv::BuildSearchCopy(criteria, table, app.BookDb->Dialect());
        ok = RunStep(kIoErrorTitle, [&] { app.BookDb->ExecuteSql(copy.sql, copy.params); });
    }
    if (ok) {
        ok = RunStep(kIoErrorTitle, [&] {
            if (app.ResultSet) app.ResultSet->CloseTable();
            app.ResultSet.reset();
            app.ResultSet = app.BookDb->OpenTable(table);
            after = app.ResultSet->RecordCount();
        });
    }
    scanning.reset();
    progress.reset();
    if (!ok) after = RecoverResults();

    form->hide();
    if (QWidget* main = MainForm()) main->show();
    DestroySearchForm();

    app.ResultCount = static_cast<std::int32_t>(after);
    app.ResultPos = after > 0 ? 1 : 0;
    UpdateCommandState();
    if (!ok) return;

    const std::int64_t found = after - before;
    if (found < 1) {
        const MsgAnswer again = ShowMessage(
            "Es wurden keine Adressen gefunden, die Ihren Suchkriterien "
            "entsprechen. Wollen Sie erneut suchen?",
            "Keine Adressen gefunden", MsgButtons::YesNo, MsgIcon::Question, MsgAnswer::Yes);
        if (again == MsgAnswer::Yes) StartSearch();
        return;
    }
    const MsgAnswer manage =
        ShowMessage("Die Anzahl der gefundenen Adressen ist " + Num(found) + ". " +
                        "Wollen Sie gefundenen Adressen verwalten?",
                    "Suche ist beendet", MsgButtons::YesNo, MsgIcon::Question, MsgAnswer::Yes);
    if (manage == MsgAnswer::Yes) ManageResults();
}
