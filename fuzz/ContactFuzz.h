// What the vCard and CSV fuzzers check of every reader: each address it gives fits the book's
// columns and is numbered in file order, a refusal is an ImportLineError with a German text,
// and nothing crashes or grows without bound.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "exchange/ContactMapping.h"
#include "exchange/VCard.h"

template <typename Reader>
int FuzzContacts(const std::uint8_t* data, std::size_t size) {
    std::FILE* file = fmemopen(const_cast<std::uint8_t*>(data), size, "rb");
    if (file == nullptr) return 0;
    try {
        Reader reader(file);
        qv::ImportedContact contact;
        for (std::int64_t n = 1; reader.Next(contact); ++n) {
            if (contact.number != n || contact.fitted.row.size() != qv::kColCount) std::abort();
            for (std::size_t c = 1; c < qv::kColCount; ++c) {
                const int most = qv::ColumnSize(static_cast<qv::Col>(c));
                if (most > 0 &&
                    qv::CharCount(contact.fitted.row[c].ToText()) > static_cast<std::size_t>(most))
                    std::abort();
            }
            if (!contact.photo.empty() && qv::ImageType(contact.photo).empty()) std::abort();
            qv::FitNotes(contact.fitted, contact.number);
        }
        reader.IgnoredColumns();
    } catch (const qv::ImportLineError& e) {
        if (e.description.empty()) std::abort();
    } catch (const qv::FileError&) {
    }
    std::fclose(file);
    return 0;
}
