// Creating, checking and copying books between the two engines (the administration tool and
// the tests use it; the program itself only opens books).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "storage/Database.h"
#include "storage/server/PgEngine.h"

namespace qv {

// Makes the schema of a new server book: the schema, its collation and pattern function, and
// the tables Daten, Users and adminSuche. Refuses a schema that already holds tables.
std::unique_ptr<PgDatabase> CreateServerBook(const ServerLink& link);

// What is wrong with a book's tables (German, one line each); empty when all is in order.
std::vector<std::string> CheckBook(Database& db);

// What is wrong with a server book's objects beyond its tables and users: the collation and
// functions, the columns' types, owners and rights (German, one line each).
std::vector<std::string> CheckServerObjects(PgDatabase& db);

struct CopyResult {
    std::int64_t tables = 0;
    std::int64_t rows = 0;
};

// Copies every table of a book (Daten, Users, each user's result table) into a target that
// holds the empty tables of a new book, in one transaction of the target, keeping the record
// numbers. Before the commit the copy is read back and compared with the source by counts
// and a checksum of every row; on any difference nothing stays. progress gets the table and
// the rows done so far.
CopyResult CopyBook(Database& from, Database& to,
                    const std::function<void(const std::string&, std::int64_t)>& progress = {});

// A checksum of one row's values (type and content of each).
std::uint64_t RowChecksum(TableCursor& cursor);

}  // namespace qv
