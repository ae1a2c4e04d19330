// The CSV reader on any bytes: the encoding and delimiter guess, records with quoted line
// breaks, the header mapping.
#include "ContactFuzz.h"
#include "exchange/Csv.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    return FuzzContacts<qv::CsvReader>(data, size);
}
