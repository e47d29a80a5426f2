#pragma once

// Stand-ins for the main state's frame clock and group link, shared by the tests of the state,
// the shell and start-up.

#include "state/frame_clock.h"
#include "state/group_link.h"

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace bexel::testing {

// The order of the steps taken, as one log shared by the fakes.
using StepLog = std::vector<std::string>;

// Virtual time: ticks come only from `advance` (at the pace the state asked for) or `tickAt`.
class FakeFrameClock final : public FrameClock {
  public:
    FakeFrameClock(Tick tick, StepLog& log) : tick_(std::move(tick)), log_(log) {
        log_.push_back("frame clock");
    }
    ~FakeFrameClock() override { log_.push_back("frame clock disposed"); }

    void tickEvery(std::chrono::milliseconds interval) override { interval_ = interval; }
    void stopTicking() override { interval_.reset(); }
    bool ticking() const override { return interval_.has_value(); }
    std::chrono::microseconds elapsed() const override { return now_; }

    // Moves time on by `span`, ticking at the requested pace while ticking.
    void advance(std::chrono::microseconds span) {
        const std::chrono::microseconds end = now_ + span;
        while (interval_ && now_ + *interval_ <= end) {
            now_ += *interval_;
            ++ticks;
            tick_(now_);
        }
        now_ = end;
    }
    // One frame at `t`, whatever the pace: a display faster than the state's own.
    void tickAt(std::chrono::microseconds t) {
        now_ = t;
        ++ticks;
        tick_(now_);
    }

    int ticks = 0;

  private:
    Tick tick_;
    StepLog& log_;
    std::optional<std::chrono::milliseconds> interval_;
    std::chrono::microseconds now_{0};
};

// The group link: records what it is given; its readable values are the test's to set.
class FakeGroupLink final : public GroupLink {
  public:
    FakeGroupLink(BeatCallback onBeat, ChangeCallback onChange, StepLog& log)
        : onBeat(std::move(onBeat)), onChange(std::move(onChange)), log_(log) {
        log_.push_back("link");
    }

    void configure(std::string_view device, std::string_view endpoint, std::string_view group,
                   const std::optional<Pin>& pin) override {
        log_.push_back("configure " + std::string(device) + " " + std::string(endpoint) + " " +
                       std::string(group) + (pin ? " " + pinText(*pin) : std::string()));
        // Like the real client: an empty group stays local, and listeners hear it at once.
        statusText = group.empty() ? "Локальное сердце" : "Подключение…";
        onChange();
    }
    bool send(const BexelEvent& event) override {
        sent.push_back(event);
        return accepting;
    }
    void dispose() override { log_.push_back("dispose"); }

    QString status() const override { return statusText; }
    bool joined() const override { return isJoined; }
    int peers() const override { return peerCount; }

    BeatCallback onBeat;
    ChangeCallback onChange;
    std::vector<BexelEvent> sent;
    bool accepting = true;
    QString statusText = "Локальное сердце";
    bool isJoined = false;
    int peerCount = 0;

  private:
    StepLog& log_;
};

}  // namespace bexel::testing
