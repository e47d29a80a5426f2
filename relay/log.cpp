#include "relay/log.h"

#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <ctime>
#include <deque>
#include <mutex>
#include <thread>

namespace bexel::relay {
namespace {

std::atomic<bool> quietLines{false};

// Lines waiting for stderr. A sink that does not keep up (a pipe nobody reads, a stalled
// journal) blocks only the writer thread; past the bound, new lines are dropped and counted.
class LogQueue {
  public:
    static constexpr std::size_t kMaxLines = 1024;

    void push(std::string line) {
        {
            std::lock_guard lock(mutex_);
            if (lines_.size() >= kMaxLines) {
                dropped_.fetch_add(1, std::memory_order_relaxed);
                return;
            }
            lines_.push_back(std::move(line));
            if (!writer_.joinable()) writer_ = std::thread([this] { write(); });
        }
        ready_.notify_one();
    }

    bool drain(std::chrono::milliseconds timeout) {
        std::unique_lock lock(mutex_);
        return drained_.wait_for(lock, timeout, [&] { return lines_.empty() && !writing_; });
    }

    std::uint64_t dropped() const { return dropped_.load(std::memory_order_relaxed); }

  private:
    // Runs for the life of the process; never joined, so a blocked sink cannot hold up the exit.
    void write() {
        std::unique_lock lock(mutex_);
        for (;;) {
            ready_.wait(lock, [&] { return !lines_.empty(); });
            std::string batch;
            while (!lines_.empty() && batch.size() < 64 * 1024) {
                batch += lines_.front();
                lines_.pop_front();
            }
            writing_ = true;
            lock.unlock();
            writeAll(batch);
            lock.lock();
            writing_ = false;
            if (lines_.empty()) drained_.notify_all();
        }
    }

    static void writeAll(std::string_view bytes) {
        while (!bytes.empty()) {
            const ssize_t n = ::write(STDERR_FILENO, bytes.data(), bytes.size());
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return;  // stderr is gone: nothing to be done about it
            bytes.remove_prefix(static_cast<std::size_t>(n));
        }
    }

    std::mutex mutex_;
    std::condition_variable ready_, drained_;
    std::deque<std::string> lines_;
    bool writing_ = false;
    std::thread writer_;
    std::atomic<std::uint64_t> dropped_{0};
};

// Never destroyed: the writer may still be blocked in write() when the process exits.
LogQueue& queue() {
    static LogQueue* const instance = new LogQueue;
    return *instance;
}

}  // namespace

void setQuiet(bool value) {
    quietLines = value;
}
bool quiet() {
    return quietLines;
}

void logLine(std::string_view text) {
    using namespace std::chrono;
    const auto now = system_clock::now();
    const std::time_t seconds = system_clock::to_time_t(now);
    const auto millis = duration_cast<milliseconds>(now.time_since_epoch()).count() % 1000;
    std::tm utc{};
    gmtime_r(&seconds, &utc);
    char stamp[32];
    const std::size_t length = std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%S", &utc);
    std::string line(stamp, length);
    char fraction[8];
    std::snprintf(fraction, sizeof fraction, ".%03dZ ", static_cast<int>(millis));
    line += fraction;
    line += text;
    line += '\n';
    queue().push(std::move(line));
}

bool flushLog(std::chrono::milliseconds timeout) {
    return queue().drain(timeout);
}

std::uint64_t logLinesDropped() {
    return queue().dropped();
}

}  // namespace bexel::relay
