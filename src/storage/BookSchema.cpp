/*
 * Describes the tables of a book and of SYSTEM.ADM as TableSpec values and builds a new book file
 * from them. Daten and the result tables both take their fields from kAddressColumns through
 * AddressFields, so their columns cannot drift apart. CreateBookFile alone touches a database; the
 * other functions just return descriptions or names.
 */
#include "storage/BookSchema.h"

namespace qv {

namespace {

// The 20 fields of an address in their fixed order; idAutoIncrement only for Daten itself.
std::vector<FieldSpec> AddressFields(bool idAutoIncrement) {
    std::vector<FieldSpec> fields;
    for (const ColumnDef& c : kAddressColumns) {
        FieldSpec f;
        f.name = c.name;
        f.type = c.type;
        f.size = c.size;
        f.autoIncrement = c.col == kColIDNo && idAutoIncrement;
        fields.push_back(f);
    }
    return fields;
}

}  // namespace

const std::vector<std::string>& AddressColumns() {
    // Built once, on the first call; the returned reference stays valid until the program ends.
    static const std::vector<std::string> columns = [] {
        std::vector<std::string> names;
        for (const ColumnDef& c : kAddressColumns) names.emplace_back(c.name);
        return names;
    }();
    return columns;
}

TableSpec DatenSpec() {
    TableSpec t;
    t.name = kTableDaten;
    t.fields = AddressFields(true);
    // The two flags are unique, then primary: IDNo identifies a row, while several addresses may
    // share a Zuname.
    t.indexes = {{kIndexDatenKey, ColumnName(kColIDNo), true, true},
                 {kIndexZuname, ColumnName(kColZuname), false, false}};
    return t;
}

TableSpec UsersSpec() {
    TableSpec t;
    t.name = kTableUsers;
    FieldSpec id;
    id.name = "UserID";
    id.type = FieldType::Int32;
    id.autoIncrement = true;
    FieldSpec name;
    name.name = "Name";
    name.type = FieldType::Text;
    name.size = 14;
    name.allowZeroLength = false;
    FieldSpec password;
    password.name = "Password";
    password.type = FieldType::Text;
    password.size = 50;  // the stored form of HashPassword is at most 50 characters
    FieldSpec level;
    level.name = "Level";
    level.type = FieldType::UInt8;
    t.fields = {id, name, password, level};
    // Name must be unique for another reason too: ResultTableName derives a user's result table
    // from the name alone.
    t.indexes = {{kIndexUsersKey, "UserID", true, true}, {kIndexUserName, "Name", true, false}};
    return t;
}

namespace {
// The size stays 0, which means unlimited length.
FieldSpec TextField(const char* name) {
    FieldSpec f;
    f.name = name;
    f.type = FieldType::Text;
    return f;
}
}  // namespace

TableSpec CardDavSpec() {
    TableSpec t;
    t.name = kTableCardDav;
    t.fields = {TextField("Url"),       TextField("Benutzer"), TextField("Buchbenutzer"),
                TextField("SyncToken"), TextField("Sperre"),   TextField("SperreSeit")};
    return t;
}

TableSpec CardDavKartenSpec() {
    TableSpec t;
    t.name = kTableCardDavKarten;
    FieldSpec id;
    id.name = "IDNo";
    id.type = FieldType::Int32;
    t.fields = {id, TextField("Href"), TextField("UID"), TextField("ETag"), TextField("Stand")};
    // Unique in both directions: an address has at most one card, and a card path belongs to at
    // most one address.
    t.indexes = {{"ICardDavIDNo", "IDNo", true, false}, {"ICardDavHref", "Href", true, false}};
    return t;
}

std::string ResultTableName(const std::string& userName) {
    return userName + std::string(kResultTableSuffix);
}

bool IsResultTableName(std::string_view table) {
    // The suffix alone is no result table: "Suche" has 5 characters, not more than 5, while
    // "adminSuche" passes. The length test comes first because the subtraction would wrap around
    // for a shorter name. Case counts, so "adminsuche" fails.
    return table.size() > kResultTableSuffix.size() &&
           table.substr(table.size() - kResultTableSuffix.size()) == kResultTableSuffix;
}

TableSpec ResultTableSpec(const std::string& userName) {
    TableSpec t;
    t.name = ResultTableName(userName);
    t.fields = AddressFields(false);
    return t;
}

TableSpec SystemItemsSpec() {
    TableSpec spec;
    spec.name = kTableItems;
    // The last two values are autoIncrement and allowZeroLength: an item needs a name, but its
    // value may be empty.
    spec.fields = {
        {"ItemName", FieldType::Text, 50, false, false},
        {"ItemValue", FieldType::Text, 50, false, true},
    };
    spec.indexes = {{kIndexItems, "ItemName", true, true}};
    return spec;
}

void CreateBookFile(const std::string& path, const std::string& bookPassword) {
    auto db = Database::CreateDatabase(path, DatabaseLocale, FileSharing::FolderGroup);
    db->AppendTable(DatenSpec());
    db->AppendTable(UsersSpec());
    db->AppendTable(ResultTableSpec("admin"));
    // The file was created without a password, so the old one is empty.
    db->SetDatabasePassword("", bookPassword);
    db->CloseDatabase();
}

}  // namespace qv
