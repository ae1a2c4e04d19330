// Between an address and its card on a CardDAV server: the address a card gives, the card an
// address gives, and the update of a server's card that changes only what the book holds and
// keeps every other property (a birthday, a second e-mail address, a photo).
#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

#include "exchange/TextFormats.h"

namespace qv::carddav {

// The address of a card (IDNo and FotoFile null); none when the card cannot be read.
std::optional<AddressRow> RowOfCard(const QByteArray& vcard);

// A new card for an address, with the given UID.
QByteArray NewCard(const AddressRow& row, const QString& uid);

// The server's card with the address's values in place of those the book keeps. synced: the
// address as last synced, which tells the values of repeated properties (telephone, e-mail,
// address, web address) that stood in the book's columns; others of their kind stay.
QByteArray UpdatedCard(const QByteArray& serverCard, const AddressRow& row,
                       const AddressRow& synced);

// A digest of the columns a card carries: equal digests, equal addresses for the sync.
QString Digest(const AddressRow& row);

}  // namespace qv::carddav
