#pragma once

#include "sync/sync_clock.h"

#include <cstdint>
#include <map>
#include <memory>
#include <utility>

namespace bexel::testing {

// A clock that moves only when told: `advance` fires every call that falls due, in time order,
// with the clock set to each call's own time. Serves the sync client and the shell's timers.
// `stepWall` moves the wall clock alone, as NTP does, and leaves the monotonic one as it was.
class VirtualClock final : public SyncClock {
  public:
    explicit VirtualClock(std::int64_t startMs) : now_(startMs) {}

    std::int64_t nowMs() override { return now_ + wallStep_; }
    std::int64_t monotonicMs() override { return now_; }

    void stepWall(std::int64_t ms) { wallStep_ += ms; }

    std::unique_ptr<PendingCall> callAfter(std::chrono::milliseconds delay,
                                           std::function<void()> fire) override {
        auto call = std::make_shared<std::function<void()>>(std::move(fire));
        calls_.emplace(std::pair{now_ + std::max<std::int64_t>(delay.count(), 0), next_++}, call);
        return std::make_unique<Handle>(call);
    }

    void advance(std::int64_t ms) {
        const std::int64_t target = now_ + ms;
        while (!calls_.empty() && calls_.begin()->first.first <= target) {
            auto due = calls_.begin();
            now_ = due->first.first;
            std::shared_ptr<std::function<void()>> call = due->second;
            calls_.erase(due);
            if (*call) {
                std::function<void()> fire = std::move(*call);
                *call = nullptr;
                fire();
            }
        }
        now_ = target;
    }

    // Calls still waiting for their time.
    int pending() const {
        int count = 0;
        for (const auto& [due, call] : calls_) count += *call ? 1 : 0;
        return count;
    }

  private:
    // Cancelling empties the shared function; `advance` skips empty ones.
    struct Handle final : PendingCall {
        explicit Handle(std::shared_ptr<std::function<void()>> call) : call(std::move(call)) {}
        ~Handle() override { *call = nullptr; }
        std::shared_ptr<std::function<void()>> call;
    };

    std::int64_t now_;
    std::int64_t wallStep_ = 0;
    std::uint64_t next_ = 0;
    std::map<std::pair<std::int64_t, std::uint64_t>, std::shared_ptr<std::function<void()>>> calls_;
};

}  // namespace bexel::testing
