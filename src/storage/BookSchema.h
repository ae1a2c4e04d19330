// The address-book file format: tables Daten, Users and one result table per user.
#pragma once

#include <string>
#include <vector>

#include "storage/Database.h"

namespace qv {

// The 20 columns of a Daten row (an AddressRecord) in their fixed order.
const std::vector<std::string>& AddressColumns();

TableSpec DatenSpec();
TableSpec UsersSpec();
// Same fields as Daten, IDNo a plain integer, no index; named <user>Suche.
TableSpec ResultTableSpec(const std::string& userName);
std::string ResultTableName(const std::string& userName);
// The one table of SYSTEM.ADM: ItemName, ItemValue, index IndexItems.
TableSpec SystemItemsSpec();

// CreateDatabase + the three tables (Daten, Users, adminSuche) + SetDatabasePassword; the
// file is closed afterwards. The admin row is added by the caller after opening.
void CreateBookFile(const std::string& path, const std::string& bookPassword);

}  // namespace qv
