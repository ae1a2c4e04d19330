// Upkeep of a server book that the administrator runs now and then.
#pragma once

#include <cstdint>

#include "storage/server/PgEngine.h"

namespace qv {

struct ReorderResult {
    std::int64_t addresses = 0;
    std::int64_t pages = 0;  // of the address table afterwards
    int fillPercent = 0;     // how full each page was written
    double seconds = 0;
};

// How full CLUSTER writes the address table's pages: the room left lets a changed address
// (other than its surname) stay on its page, so the order lasts longer.
inline constexpr int kAddressFillPercent = 90;

// Rewrites the address table in the order of its surname index (CLUSTER), so that a walk in
// surname order reads neighbouring pages, then vacuums it with new statistics for the planner.
// Holds the table locked for everyone while it runs. db must act as the table's owner (see
// AsBookOwner); anyone else is refused with a German message before anything is locked.
ReorderResult ReorderAddresses(PgDatabase& db);

}  // namespace qv
