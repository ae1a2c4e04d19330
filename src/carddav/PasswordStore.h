// The CardDAV password in the desktop's password store (qtkeychain), never in the book.
#pragma once

#include <QString>
#include <QUrl>
#include <optional>

namespace qv::carddav {

// The stored password of that user at that address book; none when the store has none or no
// store runs (then the caller asks each time).
std::optional<QString> StoredPassword(const QUrl& book, const QString& user);
// Stores it; false when no store runs.
bool StorePassword(const QUrl& book, const QString& user, const QString& password);

}  // namespace qv::carddav
