// The read-ahead thread hands out what its source gives, in order, with each error where the
// source raised it, and a retry after an error asks the source again.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "exchange/ReadAhead.h"
#include "exchange/TextFormats.h"

namespace qv {
namespace {

// Gives contacts 1..count; raises the scripted error when it reaches a failing number, once
// for a read error (a retry gets past it), always for a line error.
class ScriptedSource : public ContactSource {
public:
    ScriptedSource(std::int64_t count, std::int64_t readErrorAt, std::int64_t lineErrorAt,
                   std::size_t photoBytes = 0)
        : count_(count),
          readErrorAt_(readErrorAt),
          lineErrorAt_(lineErrorAt),
          photoBytes_(photoBytes) {}
    bool Next(ImportedContact& contact) override {
        if (next_ > count_) return false;
        if (next_ == lineErrorAt_)
            throw ImportLineError{7, "Zeile " + std::to_string(next_) + " ist fehlerhaft."};
        if (next_ == readErrorAt_ && !readFailed_) {
            readFailed_ = true;
            throw FileError(EIO, "Ein-/Ausgabefehler");
        }
        contact = ImportedContact();
        contact.number = next_++;
        contact.photo.assign(photoBytes_, 'x');
        ++*read;
        return true;
    }
    std::vector<std::string> IgnoredColumns() const override { return {"Spitzname"}; }

    std::shared_ptr<std::atomic<std::int64_t>> read =
        std::make_shared<std::atomic<std::int64_t>>(0);

private:
    std::int64_t count_, readErrorAt_, lineErrorAt_;
    std::size_t photoBytes_;
    std::int64_t next_ = 1;
    bool readFailed_ = false;
};

// What a caller sees: the numbers handed out and, in their place, "E:<kind>" for an error.
std::vector<std::string> Drain(ContactSource& source, int maxErrors) {
    std::vector<std::string> seen;
    ImportedContact c;
    for (;;) {
        try {
            if (!source.Next(c)) return seen;
            seen.push_back(std::to_string(c.number));
        } catch (const ImportLineError&) {
            seen.push_back("E:line");
            if (--maxErrors < 0) return seen;
        } catch (const FileError&) {
            seen.push_back("E:read");
            if (--maxErrors < 0) return seen;
        }
    }
}

std::vector<std::string> Numbers(std::int64_t from, std::int64_t to) {
    std::vector<std::string> n;
    for (std::int64_t i = from; i <= to; ++i) n.push_back(std::to_string(i));
    return n;
}

std::vector<std::string> Join(std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

TEST(ReadAheadTest, HandsOutWhatTheSourceGivesWithErrorsInPlace) {
    const struct {
        const char* name;
        std::int64_t count, readErrorAt, lineErrorAt;
        int retries;
        std::vector<std::string> expected;
    } cases[] = {
        {"empty", 0, 0, 0, 0, {}},
        {"fewer than a batch", 5, 0, 0, 0, Numbers(1, 5)},
        {"many batches", 1000, 0, 0, 0, Numbers(1, 1000)},
        {"a read error, then retried", 700, 300, 0, 1,
         Join(Join(Numbers(1, 299), {"E:read"}), Numbers(300, 700))},
        {"a line error stays", 400, 0, 260, 2,
         Join(Numbers(1, 259), {"E:line", "E:line", "E:line"})},
        {"a read error at the first address", 3, 1, 0, 1, Join({"E:read"}, Numbers(1, 3))},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto source =
            ReadAhead(std::make_unique<ScriptedSource>(c.count, c.readErrorAt, c.lineErrorAt));
        EXPECT_EQ(Drain(*source, c.retries), c.expected);
        // The end is final.
        ImportedContact contact;
        if (c.lineErrorAt == 0) {
            EXPECT_FALSE(source->Next(contact));
        }
        EXPECT_EQ(source->IgnoredColumns(), std::vector<std::string>{"Spitzname"});
    }
}

// A caller that stops early (Cancel) loses nothing it was handed, and the thread reads only a
// bounded way ahead, also when every address carries a large photo.
TEST(ReadAheadTest, ReadsOnlyABoundedWayAheadAndStopsWhenDropped) {
    for (const std::size_t photo : {std::size_t{0}, std::size_t{1} << 20}) {
        SCOPED_TRACE(photo);
        auto scripted = std::make_unique<ScriptedSource>(100000, 0, 0, photo);
        const auto read = scripted->read;
        auto source = ReadAhead(std::move(scripted));
        ImportedContact c;
        for (std::int64_t i = 1; i <= 10; ++i) {
            ASSERT_TRUE(source->Next(c));
            EXPECT_EQ(c.number, i);
        }
        // Let the thread fill what it may, then see that it stopped there.
        for (int i = 0; i < 200 && *read < (photo > 0 ? 12 : 10 + 4 * 128); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        EXPECT_LE(*read, photo > 0 ? 24 : 6 * 128);
        EXPECT_GE(*read, 10);
        const std::vector<std::string> columns = source->IgnoredColumns();  // stops the thread
        EXPECT_EQ(columns, std::vector<std::string>{"Spitzname"});
        // What the thread had read before it stopped still comes, in order.
        for (std::int64_t i = 11; i <= 200; ++i) {
            ASSERT_TRUE(source->Next(c));
            EXPECT_EQ(c.number, i);
        }
        source.reset();
    }
}

}  // namespace
}  // namespace qv
