// Reads and converts the addresses of an import file on a thread of its own while the caller
// stores the ones before: the two halves of an import then share the machine's cores.
#pragma once

#include <memory>

#include "exchange/VCard.h"

namespace qv {

// A source that hands out exactly what `source` does, in the same order, with its errors at
// the same places: an error ends the reading thread, and the next call after it asks `source`
// again (so a retried step behaves as without the thread). At most a few batches (and a few
// MB of photos) are read ahead. Destroying it stops the thread.
std::unique_ptr<ContactSource> ReadAhead(std::unique_ptr<ContactSource> source);

}  // namespace qv
