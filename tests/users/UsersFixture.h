// Helpers of the account tests: signing a user in directly and reading the book file back.
#pragma once

#include <sqlcipher/sqlite3.h>

#include <QLineEdit>
#include <QTest>
#include <optional>
#include <string>
#include <vector>

#include "shell/AppState.h"
#include "storage/Database.h"
#include "storage/file/SqliteEngine.h"
#include "storage/server/PgEngine.h"
#include "support/TestSupport.h"

namespace users_test {

// Opens the book with the named user signed in, as a successful sign-in leaves it.
inline void SignIn(const QString& path, const QString& name) {
    QVERIFY2(LoadBook(path, name), qPrintable("no user " + name));
}

struct StoredUser {
    QString name;
    QString password;
    qv::Value level;
};

// Every row of Users in IName order.
inline std::vector<StoredUser> StoredUsers(qv::Database& db) {
    std::vector<StoredUser> rows;
    auto users = db.OpenTable("Users");
    users->SetIndex("IName");
    if (users->RecordCount() == 0) return rows;
    for (users->MoveFirst(); !users->AtEnd(); users->MoveNext()) {
        rows.push_back({Q(users->GetField("Name").ToText()),
                        Q(users->GetField("Password").ToText()), users->GetField("Level")});
    }
    return rows;
}

// The same, read through a second connection.
inline std::vector<StoredUser> StoredUsers(const QString& path) {
    return StoredUsers(*OpenFixture(path));
}

// Users and table names of a book, read through one connection (each opening derives the
// file's key, which takes a while).
struct BookState {
    std::vector<StoredUser> users;
    QStringList tables;  // exact names

    std::optional<StoredUser> Find(const QString& name) const {
        for (const StoredUser& user : users) {
            if (user.name == name) return user;
        }
        return std::nullopt;
    }
};

// The exact names of a book's tables, in binary order, asked of its own engine.
inline QStringList TableNames(qv::Database& db) {
    QStringList tables;
    if (auto* server = dynamic_cast<qv::PgDatabase*>(&db)) {
        for (const std::string& table : server->TableNames()) tables << Q(table);
        return tables;
    }
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(static_cast<qv::SqliteDatabase&>(db).Handle(),
                       "SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE "
                       "'sqlite%' ORDER BY name",
                       -1, &st, nullptr);
    while (st && sqlite3_step(st) == SQLITE_ROW) {
        tables << QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
    }
    sqlite3_finalize(st);
    return tables;
}

inline BookState ReadBook(const QString& path) {
    auto db = OpenFixture(path);
    return BookState{StoredUsers(*db), TableNames(*db)};
}

// The row stored under exactly this name.
inline std::optional<StoredUser> FindUser(const QString& path, const QString& name) {
    for (const StoredUser& user : StoredUsers(path)) {
        if (user.name == name) return user;
    }
    return std::nullopt;
}

inline bool HasTableExactly(const QString& path, const QString& table) {
    return TableNames(*OpenFixture(path)).contains(table);
}

inline std::int64_t TableCount(const QString& path) {
    return TableNames(*OpenFixture(path)).size();
}

inline std::int64_t RowCount(const QString& path, const QString& table) {
    auto db = OpenFixture(path);
    return db->QueryInt("SELECT count(*) FROM " + qv::QuoteIdentifier(S(table)));
}

inline QString FieldText(QWidget* dialog, const char* name) {
    auto* field = dialog->findChild<QLineEdit*>(QLatin1String(name));
    return field ? field->text() : QStringLiteral("<no field>");
}

// Queues the name dialog: type the name and press "O K".
inline void TypeName(const QString& name) {
    OnNextModal([name](QWidget* dialog) {
        SetText(dialog, "txtUName", name);
        Click(dialog, "cmdOK");
    });
}

inline void CancelNextModal() {
    OnNextModal([](QWidget* dialog) { Click(dialog, "cmdAbbrechen"); });
}

inline QStringList Titles() {
    QStringList titles;
    for (const MessageRequest& message : Scripted().messages) titles << message.title;
    return titles;
}

}  // namespace users_test
