// The rights model shared by the account commands: level names, who may act on whom.
#pragma once

#include <QString>
#include <optional>

#include "shell/AppState.h"
#include "shell/Desktop.h"
#include "shell/Steps.h"
#include "storage/BookSchema.h"
#include "storage/Database.h"

namespace users {

inline constexpr int kAdministrator = qv::kLevelAdministrator;
inline constexpr int kSuperbenutzer = qv::kLevelSuperbenutzer;
inline constexpr int kNormalbenutzer = qv::kLevelNormalbenutzer;
inline constexpr int kGast = qv::kLevelGast;

// A stored level that no command writes (a foreign or damaged file) and a null level count
// as fewer rights than a guest: such a user is listed and may be corrected, never favoured.
inline constexpr int kUnknownLevel = 256;

// "Administrator", "Superbenutzer", "Normalbenutzer", "Gast"; any other stored value as
// "Stufe 7", a missing one as "keine Stufe".
QString LevelName(std::optional<int> level);

// The Level column of the cursor's current record; nullopt when null.
std::optional<int> ReadLevel(qv::TableCursor& users);

// The level that decides who may act on a user. The account "admin" is never deleted or
// lowered, so it counts as administrator whatever a damaged file stores for it.
int EffectiveLevel(const QString& storedName, std::optional<int> storedLevel);

// A user acts only on users with a greater level number than his own.
inline bool MayActOn(int actorLevel, int targetLevel) { return targetLevel > actorLevel; }

// Nobody grants his own level or more: such a choice becomes the next lower level.
inline int GrantedLevel(int actorLevel, int chosenLevel) {
    return chosenLevel <= actorLevel ? actorLevel + 1 : chosenLevel;
}

// A book is open with its users cursor.
bool BookReady();

// Puts the users cursor on the named user (letter case not counting); engine errors are
// offered for retry under "Fehler:". False when the user cancelled.
bool SeekUser(const QString& name, bool& found);

// The server keeps the open book's accounts: they change through its functions, and every
// user needs a password (the server lets nobody in without one).
bool ServerKeepsUsers();
inline const QString kServerNeedsPassword =
    QStringLiteral("Auf einem Server-Adreßbuch braucht jeder Benutzer ein Paßwort!");

// An input error box: the text, title "Eingabefehler", OK, critical icon.
void InputError(const QString& text);

// Drops an edit buffer left behind by a cancelled store, so nothing half-written is kept.
class EditGuard {
public:
    explicit EditGuard(qv::TableCursor& cursor) : cursor_(cursor) {}
    ~EditGuard();
    EditGuard(const EditGuard&) = delete;
    EditGuard& operator=(const EditGuard&) = delete;

private:
    qv::TableCursor& cursor_;
};

// The German refusals for commands a level may not use, shown even when a disabled menu
// item is reached some other way.
void RefuseGuest(const QString& what);

}  // namespace users
