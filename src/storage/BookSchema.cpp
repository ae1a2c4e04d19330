#include "storage/BookSchema.h"

namespace qv {

namespace {

// The 20 fields of an address in their fixed order; idAutoIncrement only for Daten itself.
std::vector<FieldSpec> AddressFields(bool idAutoIncrement) {
    auto text = [](const char* name, int size) {
        FieldSpec f;
        f.name = name;
        f.type = FieldType::Text;
        f.size = size;
        f.allowZeroLength = true;
        return f;
    };
    FieldSpec id;
    id.name = "IDNo";
    id.type = FieldType::Int32;
    id.autoIncrement = idAutoIncrement;
    FieldSpec gender;
    gender.name = "Geschlecht";
    gender.type = FieldType::UInt8;
    return {id,
            text("Vorname", 50),
            text("Zuname", 50),
            gender,
            text("Titel", 50),
            text("Firma", 50),
            text("Abteilung", 50),
            text("Position", 50),
            text("Straße", 50),
            text("PLZ", 20),
            text("Ort", 40),
            text("Land", 30),
            text("TelefonPrivat", 30),
            text("TelefonDienst", 30),
            text("Fax", 30),
            text("EMail", 34),
            text("URL", 50),
            text("Kennung", 50),
            text("Hinweis", 255),
            text("FotoFile", 100)};
}

}  // namespace

const std::vector<std::string>& AddressColumns() {
    static const std::vector<std::string> columns = [] {
        std::vector<std::string> names;
        for (const auto& f : AddressFields(true)) names.push_back(f.name);
        return names;
    }();
    return columns;
}

TableSpec DatenSpec() {
    TableSpec t;
    t.name = "Daten";
    t.fields = AddressFields(true);
    t.indexes = {{"PrimaryKey", "IDNo", true, true}, {"IZuname", "Zuname", false, false}};
    return t;
}

TableSpec UsersSpec() {
    TableSpec t;
    t.name = "Users";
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
    t.indexes = {{"PK2", "UserID", true, true}, {"IName", "Name", true, false}};
    return t;
}

std::string ResultTableName(const std::string& userName) { return userName + "Suche"; }

TableSpec ResultTableSpec(const std::string& userName) {
    TableSpec t;
    t.name = ResultTableName(userName);
    t.fields = AddressFields(false);
    return t;
}

TableSpec SystemItemsSpec() {
    TableSpec spec;
    spec.name = "Items";
    spec.fields = {
        {"ItemName", FieldType::Text, 50, false, false},
        {"ItemValue", FieldType::Text, 50, false, true},
    };
    spec.indexes = {{"IndexItems", "ItemName", true, true}};
    return spec;
}

void CreateBookFile(const std::string& path, const std::string& bookPassword) {
    auto db = Database::CreateDatabase(path, DatabaseLocale);
    db->AppendTable(DatenSpec());
    db->AppendTable(UsersSpec());
    db->AppendTable(ResultTableSpec("admin"));
    db->SetDatabasePassword("", bookPassword);
    db->CloseDatabase();
}

}  // namespace qv
