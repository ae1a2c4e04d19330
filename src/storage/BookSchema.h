// The address-book file format: tables Daten, Users and one result table per user. The address
// columns are listed once, here; every other list of them is derived from this table or checked
// against it at compile time.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "storage/Database.h"

namespace qv {

// The 20 columns of a Daten row (an AddressRecord) in their fixed order; also the positions
// in an AddressRow.
enum Col : std::size_t {
    kColIDNo,
    kColVorname,
    kColZuname,
    kColGeschlecht,
    kColTitel,
    kColFirma,
    kColAbteilung,
    kColPosition,
    kColStrasse,
    kColPLZ,
    kColOrt,
    kColLand,
    kColTelefonPrivat,
    kColTelefonDienst,
    kColFax,
    kColEMail,
    kColURL,
    kColKennung,
    kColHinweis,
    kColFotoFile,
    kColCount
};

struct ColumnDef {
    Col col;
    const char* name;
    FieldType type;
    int size;           // characters of a text column; 0 for the numbers
    int importField;    // field of the address text file, 1 to 19; 0: never written (IDNo)
    bool searchable;    // a row of the search window
    const char* label;  // the field's name in messages
};

inline constexpr std::array<ColumnDef, kColCount> kAddressColumns{{
    {kColIDNo, "IDNo", FieldType::Int32, 0, 0, false, "Nummer"},
    {kColVorname, "Vorname", FieldType::Text, 50, 2, true, "Vorname"},
    {kColZuname, "Zuname", FieldType::Text, 50, 1, true, "Zuname"},
    {kColGeschlecht, "Geschlecht", FieldType::UInt8, 0, 3, false, "Geschlecht"},
    {kColTitel, "Titel", FieldType::Text, 50, 4, true, "Titel"},
    {kColFirma, "Firma", FieldType::Text, 50, 5, true, "Firma"},
    {kColAbteilung, "Abteilung", FieldType::Text, 50, 6, false, "Abteilung"},
    {kColPosition, "Position", FieldType::Text, 50, 7, false, "Position"},
    {kColStrasse, "Straße", FieldType::Text, 50, 8, true, "Straße / Nr."},
    {kColPLZ, "PLZ", FieldType::Text, 20, 9, true, "Int.PLZ"},
    {kColOrt, "Ort", FieldType::Text, 40, 10, true, "Ort"},
    {kColLand, "Land", FieldType::Text, 30, 11, true, "Land"},
    {kColTelefonPrivat, "TelefonPrivat", FieldType::Text, 30, 12, false, "Telefon (privat)"},
    {kColTelefonDienst, "TelefonDienst", FieldType::Text, 30, 13, false, "Telefon (Dienst)"},
    {kColFax, "Fax", FieldType::Text, 30, 14, false, "Fax"},
    {kColEMail, "EMail", FieldType::Text, 34, 15, false, "E-Mail"},
    {kColURL, "URL", FieldType::Text, 50, 16, false, "URL"},
    {kColKennung, "Kennung", FieldType::Text, 50, 17, true, "Kennung"},
    {kColHinweis, "Hinweis", FieldType::Text, 255, 18, true, "Hinweis"},
    {kColFotoFile, "FotoFile", FieldType::Text, 100, 19, false, "Foto"},
}};

constexpr const char* ColumnName(Col c) { return kAddressColumns[c].name; }
constexpr int ColumnSize(Col c) { return kAddressColumns[c].size; }
constexpr const char* ColumnLabel(Col c) { return kAddressColumns[c].label; }

// The column of that name; a name that is not a column does not compile where a constant is
// needed.
consteval Col ColumnNamed(std::string_view name) {
    for (const ColumnDef& c : kAddressColumns)
        if (std::string_view(c.name) == name) return c.col;
    throw "not a column of Daten";
}
constexpr bool IsColumn(std::string_view name) {
    for (const ColumnDef& c : kAddressColumns)
        if (std::string_view(c.name) == name) return true;
    return false;
}

// Whether every row of a list names a different column for which want(ColumnDef) holds: for
// the lists that keep a column's name beside data of their own (labels, controls).
template <typename Row, std::size_t N, typename Want>
consteval bool NamesDistinctColumns(const Row (&rows)[N], const char* const Row::*name, Want want) {
    std::array<bool, kColCount> seen{};
    for (const Row& row : rows) {
        bool found = false;
        for (const ColumnDef& c : kAddressColumns) {
            if (std::string_view(c.name) != std::string_view(row.*name)) continue;
            if (seen[c.col] || !want(c)) return false;
            seen[c.col] = found = true;
        }
        if (!found) return false;
    }
    return true;
}

// The fields of the address text file: kImportOrder[i] is the column of field i + 1.
inline constexpr int kImportFields = kColCount - 1;
inline constexpr std::array<Col, kImportFields> kImportOrder = [] {
    std::array<Col, kImportFields> order{};
    for (const ColumnDef& c : kAddressColumns)
        if (c.importField > 0) order[static_cast<std::size_t>(c.importField - 1)] = c.col;
    return order;
}();

// The columns the search window offers, in the table's order.
inline constexpr std::size_t kSearchableCount = [] {
    std::size_t n = 0;
    for (const ColumnDef& c : kAddressColumns) n += c.searchable;
    return n;
}();
inline constexpr std::array<Col, kSearchableCount> kSearchableColumns = [] {
    std::array<Col, kSearchableCount> cols{};
    std::size_t n = 0;
    for (const ColumnDef& c : kAddressColumns)
        if (c.searchable) cols[n++] = c.col;
    return cols;
}();
constexpr bool IsSearchable(std::string_view name) {
    for (Col c : kSearchableColumns)
        if (std::string_view(ColumnName(c)) == name) return true;
    return false;
}

namespace schema_check {
consteval bool ColumnsInEnumOrder() {
    for (std::size_t i = 0; i < kAddressColumns.size(); ++i)
        if (kAddressColumns[i].col != i) return false;
    return true;
}
// Each text-file field 1 to 19 names exactly one column, and IDNo none.
consteval bool ImportFieldsArePermutation() {
    std::array<int, kColCount> seen{};
    for (const ColumnDef& c : kAddressColumns) {
        if (c.importField < 0 || c.importField > kImportFields) return false;
        ++seen[static_cast<std::size_t>(c.importField)];
    }
    for (int n : seen)
        if (n != 1) return false;
    return kAddressColumns[kColIDNo].importField == 0;
}
}  // namespace schema_check
static_assert(schema_check::ColumnsInEnumOrder(), "kAddressColumns must follow the order of Col");
static_assert(schema_check::ImportFieldsArePermutation(),
              "every field of the address text file names one column");

// Tables, the result tables' name and the indexes.
inline constexpr const char* kTableDaten = "Daten";
inline constexpr const char* kTableUsers = "Users";
inline constexpr const char* kTableItems = "Items";  // the one table of SYSTEM.ADM
inline constexpr std::string_view kResultTableSuffix = "Suche";
inline constexpr const char* kIndexDatenKey = "PrimaryKey";  // Daten by IDNo
inline constexpr const char* kIndexZuname = "IZuname";       // Daten by Zuname
inline constexpr const char* kIndexUsersKey = "PK2";         // Users by UserID
inline constexpr const char* kIndexUserName = "IName";       // Users by Name, unique
inline constexpr const char* kIndexItems = "IndexItems";     // Items by ItemName, unique

// A book kept in step with a CardDAV address book: the link (one row: the address book's URL,
// the CardDAV user, the book user who set it up, the last sync token and the lock of a running
// sync) and per address its card (path, UID, ETag and a digest of the address as last synced).
// Both are made by the first sync; a book without them is not linked.
inline constexpr const char* kTableCardDav = "CardDav";
inline constexpr const char* kTableCardDavKarten = "CardDavKarten";
TableSpec CardDavSpec();
TableSpec CardDavKartenSpec();

// Rights levels (the Level column of Users); a smaller number means more rights.
inline constexpr int kLevelAdministrator = 0;
inline constexpr int kLevelSuperbenutzer = 1;
inline constexpr int kLevelNormalbenutzer = 2;
inline constexpr int kLevelGast = 3;

// The 20 column names in their fixed order.
const std::vector<std::string>& AddressColumns();

TableSpec DatenSpec();
TableSpec UsersSpec();
// Same fields as Daten, IDNo a plain integer, no index; named <user>Suche.
TableSpec ResultTableSpec(const std::string& userName);
std::string ResultTableName(const std::string& userName);
// Whether a table name has the form of a result table's: a name before "Suche".
bool IsResultTableName(std::string_view table);
// The one table of SYSTEM.ADM: ItemName, ItemValue, index IndexItems.
TableSpec SystemItemsSpec();

// CreateDatabase + the three tables (Daten, Users, adminSuche) + SetDatabasePassword; the
// file is closed afterwards. The admin row is added by the caller after opening.
void CreateBookFile(const std::string& path, const std::string& bookPassword);

}  // namespace qv
