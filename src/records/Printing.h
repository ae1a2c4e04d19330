// Printing the shown address as labelled lines; choosing the printer.
#pragma once

#include <QStringList>

namespace qv {
class TableCursor;
}

// The lines printed for the current record of a cursor, "Foto:" included when the record
// has a photo (the picture itself follows it). Unreadable columns are left out.
QStringList PrintLinesFor(qv::TableCursor* set);
