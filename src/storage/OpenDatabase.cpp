// Which engine opens a book. Kept apart from the file engine, so that the file checker does
// not carry the server client.
#include "storage/Database.h"
#include "storage/file/SqliteEngine.h"
#include "storage/server/PgEngine.h"

namespace qv {

std::unique_ptr<Database> Database::OpenDatabase(const std::string& path,
                                                 const std::string& password, bool readOnly) {
    // A link file names a server book; its password is the server's business.
    if (IsLinkFileName(path)) return PgDatabase::Connect(ReadLinkFile(path));
    return SqliteDatabase::OpenFile(path, password, readOnly);
}

}  // namespace qv
