// The import's line reader and splitter on any bytes: lines are bounded, nothing crashes.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "exchange/TextFormats.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::FILE* file = fmemopen(const_cast<std::uint8_t*>(data), size, "rb");
    if (file == nullptr) return 0;
    try {
        qv::LineReader reader(file);
        std::string bytes;
        // The count starts at 1 and also advances after a line that could not be split, so the
        // number passed to SplitImportLine stays the line's place in the file.
        for (std::int64_t line = 1; reader.Next(bytes); ++line) {
            if (bytes.size() > qv::MaxImportLineBytes()) std::abort();
            // A refused line ends only its own turn; the same error from reader.Next reaches the
            // outer handler and ends the reading.
            try {
                const auto fields = qv::SplitImportLine(qv::FromCp1252(bytes), line);
                if (fields.size() != qv::kImportFields) std::abort();
            } catch (const qv::ImportLineError&) {
            }
        }
    } catch (const qv::ImportLineError&) {
    } catch (const qv::FileError&) {
    }
    std::fclose(file);
    return 0;
}
