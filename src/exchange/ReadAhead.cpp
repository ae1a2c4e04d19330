/*
 * Runs a source of addresses on a worker thread that puts batches into a bounded queue; Next hands
 * them out one at a time on the caller's thread. The worker starts when Next finds nothing queued
 * and ends at the end of the input, an error or a stop, leaving its queued batches in place. One
 * mutex and one condition variable serve both directions: batches for the caller, room for the
 * worker. The source is read without the lock, so the caller touches it only after joining the
 * worker.
 */
#include "exchange/ReadAhead.h"

#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace qv {

namespace {

// Handing over one address at a time would cost a lock and a wake-up each.
constexpr std::size_t kBatch = 128;
constexpr std::size_t kMaxBatches = 4;
// Photos can be large: a few MB of them are enough to read ahead.
constexpr std::size_t kMaxBytes = 8u << 20;
constexpr std::size_t kMaxBatchBytes = 2u << 20;

// The flat 512 makes addresses without a photo count too: 128 of them weigh 65536 bytes, so
// kMaxBatches stops the worker first. With photos of 5 MB, two queued addresses already pass
// kMaxBytes.
std::size_t Bytes(const ImportedContact& c) { return c.photo.size() + 512; }

class ReadAheadSource : public ContactSource {
public:
    explicit ReadAheadSource(std::unique_ptr<ContactSource> source) : source_(std::move(source)) {}
    // The join must be over before the stream is used again: RunImport drops its source, then
    // rewinds the same file.
    ~ReadAheadSource() override { Stop(); }

    bool Next(ImportedContact& contact) override {
        std::unique_lock lock(mutex_);
        if (current_ == taken_) {
            batch_.clear();
            current_ = taken_ = 0;
            if (ready_.empty() && !running_ && !ended_ && !error_) Start(lock);
            changed_.wait(lock, [&] { return !ready_.empty() || ended_ || error_; });
            // Batches queued before an error go out first, so it surfaces at the address where the
            // source threw it.
            if (ready_.empty()) {
                if (error_) {
                    // With the error taken out, the next call starts a new worker instead of
                    // throwing it again.
                    std::exception_ptr error = std::exchange(error_, nullptr);
                    Join(lock);
                    std::rethrow_exception(error);
                }
                return false;
            }
            batch_ = std::move(ready_.front());
            ready_.pop_front();
            for (const ImportedContact& c : batch_) bytes_ -= Bytes(c);
            taken_ = batch_.size();
            changed_.notify_all();
        }
        contact = std::move(batch_[current_++]);
        return true;
    }

    std::vector<std::string> IgnoredColumns() const override {
        const_cast<ReadAheadSource*>(this)->Stop();
        return source_->IgnoredColumns();
    }

private:
    void Start(std::unique_lock<std::mutex>& lock) {
        Join(lock);
        running_ = true;
        thread_ = std::thread([this] { Run(); });
    }
    // Run needs the mutex to finish, so joining while holding it would deadlock.
    void Join(std::unique_lock<std::mutex>& lock) {
        if (!thread_.joinable()) return;
        lock.unlock();
        thread_.join();
        lock.lock();
    }
    // The worker looks at stop_ only between batches, so this may wait for up to 128 reads.
    void Stop() {
        std::unique_lock lock(mutex_);
        stop_ = true;
        changed_.notify_all();
        Join(lock);
        stop_ = false;
    }

    void Run() {
        std::vector<ImportedContact> batch;
        for (;;) {
            bool more = true;
            std::exception_ptr error;
            std::size_t batchBytes = 0;
            batch.reserve(kBatch);
            while (batch.size() < kBatch && batchBytes < kMaxBatchBytes) {
                ImportedContact c;
                try {
                    more = source_->Next(c);
                } catch (...) {
                    error = std::current_exception();
                    break;
                }
                if (!more) break;
                batchBytes += Bytes(c);
                batch.push_back(std::move(c));
            }
            std::unique_lock lock(mutex_);
            // Room is checked before the batch is added, so bytes_ can pass kMaxBytes by one
            // batch.
            changed_.wait(
                lock, [&] { return stop_ || (ready_.size() < kMaxBatches && bytes_ < kMaxBytes); });
            // Also when stopped: a later call still gets every address in its order.
            for (const ImportedContact& c : batch) bytes_ += Bytes(c);
            if (!batch.empty()) ready_.push_back(std::move(batch));
            batch = {};
            if (error) error_ = error;
            // Stays set: later calls return false without a new worker.
            if (!more && !error) ended_ = true;
            changed_.notify_all();
            if (stop_ || error || !more) {
                running_ = false;
                return;
            }
        }
    }

    std::unique_ptr<ContactSource> source_;
    std::thread thread_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<std::vector<ImportedContact>> ready_;  // guarded by mutex_
    std::size_t bytes_ = 0;                           // of ready_, guarded by mutex_
    bool running_ = false;
    bool ended_ = false;
    bool stop_ = false;
    std::exception_ptr error_;
    // The batch being handed out; only the caller's thread touches it.
    std::vector<ImportedContact> batch_;
    std::size_t current_ = 0;
    std::size_t taken_ = 0;
};

}  // namespace

std::unique_ptr<ContactSource> ReadAhead(std::unique_ptr<ContactSource> source) {
    return std::make_unique<ReadAheadSource>(std::move(source));
}

}  // namespace qv
