/*
 * Builds a started main state on fakes for the state tests. StateRig wires a BexelAppState to a
 * fake frame clock, a fake or given group link, a shell that logs its steps and a view that
 * records repaints. The shell and the fakes write into one StepLog, so tests can check the order
 * of steps. The factories expose the fakes they make through `clock` and `link`, so tests can
 * drive time and read what was sent. FakeWindowMover counts window moves, and `beat` makes
 * numbered events with distinct ids.
 */
#pragma once

#include "state/bexel_app_state.h"
#include "state/shell_steps.h"
#include "state/window_mover.h"
#include "state_fakes.h"

#include <chrono>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace bexel::testing {

using std::chrono::microseconds;

// Each step only appends its name to the shared log, so its entries interleave with the fakes' in
// the order they happened.
class RecordingShell final : public ShellSteps {
  public:
    explicit RecordingShell(StepLog& log) : log_(log) {}

    void registerListeners() override { log_.push_back("listeners"); }
    void startTraySetup() override { log_.push_back("tray"); }
    void cancelMoveTimer() override { log_.push_back("cancel move timer"); }
    void removeListeners() override { log_.push_back("remove listeners"); }
    void syncStatusChanged() override { log_.push_back("status changed"); }
    void openSettings() override { log_.push_back("open settings"); }

  private:
    StepLog& log_;
};

// Records each repaint and what the scene covered at that moment.
class FakeSceneView final : public SceneView {
  public:
    void sceneChanged(const QRegion& dirty) override {
        repaints.push_back(dirty);
        // Without a state only the dirty region is kept, so `painted` and `sizes` can be shorter
        // than `repaints`.
        if (!state) return;
        painted.push_back(state->painter().paintedRegion());
        sizes.push_back(state->painter().mainEmblemSize());
    }
    double pixelRatio() const override { return ratio; }
    const BexelAppState* state = nullptr;
    double ratio = 1.0;
    std::vector<QRegion> repaints;
    std::vector<QRegion> painted;
    std::vector<double> sizes;  // the main emblem's, as painted
};

class FakeWindowMover final : public WindowMover {
  public:
    // Counts every attempt; tests set `hasSystemMove` false to take the path where the window
    // follows the pointer through `moveTo`.
    bool startSystemMove() override {
        ++systemMoves;
        return hasSystemMove;
    }
    QPoint position() const override { return topLeft; }
    void moveTo(QPoint to) override {
        topLeft = to;
        ++handMoves;
    }

    bool hasSystemMove = true;
    int systemMoves = 0;
    int handMoves = 0;
    QPoint topLeft{100, 50};
};

// A started main state on fakes, with a view that records repaints.
struct StateRig {
    StepLog log;
    Preferences prefs;
    FakeFrameClock* clock = nullptr;
    FakeGroupLink* link = nullptr;
    RecordingShell shell{log};
    FakeSceneView view;
    std::unique_ptr<BexelAppState> state;

    // Runs on `realLinks` when given, else on a FakeGroupLink (then in `link`).
    explicit StateRig(Preferences initial = defaultPrefs(), GroupLinkFactory realLinks = {})
        : prefs(std::move(initial)) {
        // Both factories capture `this`, and `shell` holds a reference to `log`, so the rig must
        // stay at one address once it is built.
        GroupLinkFactory fakeLinks = [this](GroupLink::BeatCallback onBeat,
                                            GroupLink::ChangeCallback onChange) {
            auto made =
                std::make_unique<FakeGroupLink>(std::move(onBeat), std::move(onChange), log);
            // A raw view for the test; ownership goes with the returned unique_ptr, so the pointer
            // is good only while that owner keeps the link.
            link = made.get();
            return made;
        };
        AppStateParts parts{
            .makeFrameClock =
                [this](FrameClock::Tick tick) {
                    auto made = std::make_unique<FakeFrameClock>(std::move(tick), log);
                    clock = made.get();
                    return made;
                },
            .makeGroupLink = realLinks ? std::move(realLinks) : std::move(fakeLinks),
            .shell = &shell,
        };
        state = std::make_unique<BexelAppState>(prefs, std::move(parts));
        // `state` is set before `setView`, so every repaint the view hears can read the painter.
        view.state = state.get();
        state->setView(&view);
    }

    static Preferences defaultPrefs() {
        Preferences p;
        p.device = "0f8a1c52-3b9e-4d47-a1f2-6c0e9b7d5a34";
        p.group = "5e2d8b1a-7c4f-4e93-b6a0-1d9f3c8e2b75";
        p.endpoint = "wss://127.0.0.1:4443/v1/ws";
        return p;
    }

    // Drops the repaints from start-up so tests see only what follows.
    void start() {
        state->start();
        view.repaints.clear();
        view.painted.clear();
    }
    // Seconds become whole microseconds, truncating: 1.5 gives 1500000.
    void advance(double seconds) {
        clock->advance(microseconds(static_cast<long long>(seconds * 1'000'000)));
    }
    // Unlike `advance`, ticks once at this absolute time, whatever the pace.
    void tickAt(double seconds) {
        clock->tickAt(microseconds(static_cast<long long>(seconds * 1'000'000)));
    }
};

// Pads `n` to twelve digits in the last group, so beat(7) has an id ending in 000000000007; 24
// fixed characters plus 12 digits make 36, and the terminator fills `id`.
inline BexelEvent beat(int n, std::string theme = "rose") {
    char id[37];
    std::snprintf(id, sizeof id, "00000000-0000-4000-8000-%012d", n);
    return BexelEvent{id, std::move(theme), n};
}

}  // namespace bexel::testing
