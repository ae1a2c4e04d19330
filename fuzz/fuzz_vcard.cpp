// The vCard reader on any bytes: folding, quoted-printable, base64 photos, parameters.
#include "ContactFuzz.h"
#include "exchange/VCard.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    return FuzzContacts<qv::VCardReader>(data, size);
}
