/*
 * Turns stored levels into names and comparable numbers, and gives the account commands their
 * common checks, user lookup and messages. BookReady has to hold before SeekUser, which uses the
 * users cursor unchecked; SeekUser then puts that cursor on the record ReadLevel reads. ReadLevel
 * keeps null apart from odd numbers for display, while EffectiveLevel merges both for the
 * permission check.
 */
#include "users/UserRights.h"

#include <climits>

namespace users {

QString LevelName(std::optional<int> level) {
    if (!level) return QStringLiteral("keine Stufe");
    switch (*level) {
        case kAdministrator:
            return QStringLiteral("Administrator");
        case kSuperbenutzer:
            return QStringLiteral("Superbenutzer");
        case kNormalbenutzer:
            return QStringLiteral("Normalbenutzer");
        case kGast:
            return QStringLiteral("Gast");
        default:
            return QStringLiteral("Stufe") + Num(*level);
    }
}

std::optional<int> ReadLevel(qv::TableCursor& users) {
    const qv::Value value = users.GetField("Level");
    if (value.IsNull()) return std::nullopt;
    const std::int64_t level = value.ToInt(kUnknownLevel);
    // Checked before the cast, since a 64-bit value outside int would otherwise turn into some
    // other level.
    if (level < INT_MIN || level > INT_MAX) return kUnknownLevel;
    return static_cast<int>(level);
}

int EffectiveLevel(const QString& storedName, std::optional<int> storedLevel) {
    if (storedName.compare(QLatin1String("admin"), Qt::CaseInsensitive) == 0) {
        return kAdministrator;
    }
    // Null, a number below administrator or one above guest, such as 300, becomes 256.
    if (!storedLevel || *storedLevel < kAdministrator || *storedLevel > kGast) return kUnknownLevel;
    return *storedLevel;
}

bool BookReady() {
    const AppState& app = App();
    return app.BookDb && app.BookDb->IsOpen() && app.UsersSet && app.UsersSet->IsOpen();
}

bool ServerKeepsUsers() {
    const AppState& app = App();
    return app.BookDb && app.BookDb->ServerKeepsUsers();
}

// found is set only when the step succeeds, so test the return value first.
bool SeekUser(const QString& name, bool& found) {
    qv::TableCursor& usersSet = *App().UsersSet;
    return RunStep(kErrorTitle, [&] {
        usersSet.MoveFirst();
        usersSet.Seek("=", S(name));
        found = !usersSet.NoMatch();
    });
}

void InputError(const QString& text) {
    ShowMessage(text, QStringLiteral("Eingabefehler"), MsgButtons::Ok, MsgIcon::Critical);
}

// An exception leaving a destructor would end the program, so engine errors stop here.
EditGuard::~EditGuard() {
    try {
        if (cursor_.IsOpen() && cursor_.EditPending()) cursor_.CancelUpdate();
    } catch (const qv::EngineError&) {
        // Dropping a buffer has nothing left to report.
    }
}

void RefuseGuest(const QString& what) {
    ShowMessage(QStringLiteral("Sie sind (als Gast) nicht berechtigt, ") + what + "!",
                QStringLiteral("Sie haben nur Gastrechte"), MsgButtons::Ok, MsgIcon::Critical);
}

}  // namespace users
