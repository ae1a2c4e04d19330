// Helpers of the search, result and file tests: a book opened with a stored user signed in
// (the sign-in dialog has tests of its own), results put into a user's result table, small readers.
#pragma once

#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QTest>

#include "books/BookSteps.h"
#include "books/Books.h"
#include "records/Records.h"
#include "search/Search.h"
#include "search/SearchWindows.h"
#include "shell/AppState.h"
#include "shell/Shell.h"
#include "storage/BookSchema.h"
#include "support/TestSupport.h"

// Opens the book through the program's own steps with the stored user signed in, at level
// (rights tests try other levels than the stored one), and shows the main window on the first
// address. A user without a result table (a damaged book) still gets the book, no results.
inline void OpenForTest(const QString& path, const QString& user = "admin", int level = 0) {
    AppState& app = App();
    QVERIFY(books::OpenBookTables(path, OpenFixture(path)));
    QVERIFY(books::SignInStoredUser(user));
    app.UserLevel = static_cast<std::int16_t>(level);
    bool hasResults = true;
    try {
        app.BookDb->OpenTable(qv::ResultTableName(S(user)));
    } catch (const qv::EngineError&) {
        hasResults = false;
    }
    if (hasResults) QVERIFY(books::OpenUserResults());
    books::ShowOpenedBook(path);
    MainForm()->show();
}

// Copies addresses of Daten into the user's result table, one row per entry, in the given
// order (an IDNo may repeat). Run on the file before it is opened.
inline void AddResults(const QString& path, const std::string& user,
                       const std::vector<std::int64_t>& ids) {
    auto db = OpenFixture(path);
    const std::string table = qv::QuoteIdentifier(qv::ResultTableName(user));
    for (std::int64_t id : ids) {
        db->ExecuteSql("INSERT INTO " + table + " SELECT * FROM Daten WHERE IDNo = ?1", {id});
    }
}

inline std::int64_t CountRows(const QString& path, const std::string& table) {
    auto db = OpenFixture(path);
    return db->QueryInt("SELECT count(*) FROM " + qv::QuoteIdentifier(table));
}

// The Zuname column of every row of a cursor's table, walked from the first row; the cursor
// is put back on the row it stood on.
inline QStringList Surnames(qv::TableCursor& cursor) {
    QStringList names;
    const bool had = cursor.HasCurrent();
    const std::int64_t mark = had ? cursor.GetBookmark() : 0;
    for (cursor.MoveFirst(); !cursor.AtEnd(); cursor.MoveNext())
        names << Q(cursor.GetField("Zuname").ToText());
    if (had) cursor.SetBookmark(mark);
    return names;
}

template <typename T>
T* MainCtl(const char* name) {
    return Ctl<T>(MainForm(), name);
}

template <typename T>
T* ResultCtl(const char* name) {
    return Ctl<T>(ResultForm(), name);
}

inline QAction* Action(QWidget* window, const char* name) { return Ctl<QAction>(window, name); }

// True when a wait window is on the screen.
inline bool WaitWindowShown() {
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (w->objectName() == "frmWarten" && w->isVisible()) return true;
    }
    return false;
}

inline QByteArray ReadBytes(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    return file.readAll();
}

inline void WriteBytes(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate)) file.write(bytes);
}
