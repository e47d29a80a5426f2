/*
 * Tests of the application state, run on a StateRig whose fakes for the group link, the frame
 * clock and the view record what is done to them, as strings in rig.log or in lists such as
 * link->sent and view.repaints. Each test builds a rig, may change rig.prefs, calls start, then
 * drives the state through its methods or through the link's onBeat and onChange hooks. Time
 * passes only through the rig: tickAt delivers one frame at a given clock time, and advance lets a
 * span go by with whatever frames fall in it. The groups cover start and end, taps, received
 * beats, quiet mode, frame pacing with dirty regions, and the hit square.
 */
#include "fakes.h"

#include "painter/bexel_painter.h"
#include "painter/geometry.h"
#include "protocol/model/ids.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <numbers>
#include <set>

namespace bexel::testing {
namespace {

using ::testing::ElementsAre;

// --- Start and end ---------------------------------------------------------------------------

TEST(AppStateLifecycle, StartsWithInitialValuesInOrder) {
    StateRig rig;
    rig.start();

    // The order matters: listeners and the link come before the frame clock and the tray, and
    // status is reported only after the link has been configured.
    EXPECT_THAT(rig.log, ElementsAre("listeners", "link", "frame clock", "tray",
                                     "configure 0f8a1c52-3b9e-4d47-a1f2-6c0e9b7d5a34 "
                                     "wss://127.0.0.1:4443/v1/ws "
                                     "5e2d8b1a-7c4f-4e93-b6a0-1d9f3c8e2b75",
                                     "status changed"));
    const BexelAppState& s = *rig.state;
    EXPECT_EQ(s.clock(), 0.0);
    EXPECT_TRUE(s.bursts().empty());
    EXPECT_FALSE(s.hovered());
    EXPECT_TRUE(s.visible());
    EXPECT_FALSE(s.settingsOpen());
    EXPECT_FALSE(s.quitting());
    EXPECT_TRUE(rig.clock->ticking()) << "the idle pulse animates";
}

// The pin parsed from its text form is appended to the same configure line after the second id, so
// the link gets it in the one configure call.
TEST(AppStateLifecycle, TheStoredPinGoesToTheLinkWithItsEndpoint) {
    Preferences prefs = StateRig::defaultPrefs();
    prefs.pin = parsePin("sha256/ungWv48Bz+pBQUDeXa4iI7ADYaOWF3qctBD/YfIAFa0=");
    StateRig rig(prefs);
    rig.start();
    EXPECT_THAT(rig.log,
                ::testing::Contains("configure 0f8a1c52-3b9e-4d47-a1f2-6c0e9b7d5a34 "
                                    "wss://127.0.0.1:4443/v1/ws "
                                    "5e2d8b1a-7c4f-4e93-b6a0-1d9f3c8e2b75 "
                                    "sha256/ungWv48Bz+pBQUDeXa4iI7ADYaOWF3qctBD/YfIAFa0="));
}

TEST(AppStateLifecycle, EndsInOrderAndDisposesTheLinkOnce) {
    StateRig rig;
    rig.start();
    // Clearing the log after start leaves only the shutdown sequence to compare.
    rig.log.clear();

    // end runs twice and then the state is destroyed, yet the expected list has one dispose, so a
    // repeated end and the destructor must not tear down again.
    rig.state->end();
    rig.state->end();
    rig.state.reset();

    // Teardown order: frame clock, pending move timer, listeners, then the link.
    EXPECT_THAT(rig.log, ElementsAre("frame clock disposed", "cancel move timer",
                                     "remove listeners", "dispose"));
}

TEST(AppStateLifecycle, EndAfterQuitLeavesTheLinkToQuit) {
    StateRig rig;
    rig.start();
    // After markQuitting, end leaves out the link's dispose; the other three steps still run in
    // the same order.
    rig.state->markQuitting();
    rig.log.clear();

    rig.state->end();

    EXPECT_THAT(rig.log,
                ElementsAre("frame clock disposed", "cancel move timer", "remove listeners"));
}

TEST(AppStateLifecycle, NothingPlaysOrReportsOnceEnded) {
    StateRig rig;
    rig.start();
    FakeGroupLink* link = rig.link;  // the state still owns it
    rig.state->end();
    rig.log.clear();

    // Both link hooks fire after end; neither may start a burst or add to the log, so the state
    // must no longer react to them.
    link->onBeat(beat(1));
    link->onChange();

    EXPECT_TRUE(rig.state->bursts().empty());
    EXPECT_TRUE(rig.log.empty());
}

// --- Tap -------------------------------------------------------------------------------------

TEST(Tap, FirstTapAfterStartPlaysAndSendsTheSameBeat) {
    StateRig rig;
    // The theme set before start is copied into each tapped event.
    rig.prefs.theme = "gold";
    rig.start();

    rig.state->tap();

    ASSERT_EQ(rig.state->bursts().size(), 1u);
    ASSERT_EQ(rig.link->sent.size(), 1u);
    const BexelEvent& played = rig.state->bursts()[0].event;
    // The played and the sent event compare equal as a whole, so the id made for the tap is the
    // same on both sides.
    EXPECT_EQ(played, rig.link->sent[0]);
    EXPECT_TRUE(isId(played.id));
    EXPECT_EQ(played.theme, "gold");
    // No frame has run yet, so the burst starts at clock 0.
    EXPECT_EQ(rig.state->bursts()[0].start, 0.0);
}

TEST(Tap, DebounceIsHalfASecondOnTheAnimationClock) {
    StateRig rig;
    rig.start();

    rig.state->tap();
    // 0.499 s after the first tap is still inside the half-second window: the second tap neither
    // plays nor sends.
    rig.tickAt(0.499);
    rig.state->tap();
    EXPECT_EQ(rig.state->bursts().size(), 1u);
    EXPECT_EQ(rig.link->sent.size(), 1u) << "a debounced tap sends nothing";

    // At exactly 0.5 s the window has closed, so an elapsed time equal to the debounce is
    // accepted.
    rig.tickAt(0.5);
    rig.state->tap();
    EXPECT_EQ(rig.state->bursts().size(), 2u);
    EXPECT_EQ(rig.link->sent.size(), 2u);
}

// Idle frames are tens of milliseconds apart: between two of them the clock of the last one is old.
TEST(Tap, TwoTapsHalfASecondApartLessBetweenFramesGiveOneBeat) {
    StateRig rig;
    rig.start();
    rig.advance(0.079);  // no frame yet
    rig.state->tap();
    rig.advance(0.45);  // burst frames every 16 ms, the last one 2 ms ago
    rig.state->tap();

    // Taps at 0.079 and 0.529 are 0.45 s apart and must be debounced; had the state used the last
    // frame's clock, the first tap would read 0 and the second 0.527, a gap of 0.527 that would
    // have let it through.
    EXPECT_EQ(rig.link->sent.size(), 1u);
    EXPECT_EQ(rig.state->bursts().size(), 1u);
}

TEST(Receive, ABurstStartsAtTheMomentItArrivesNotAtTheLastFrame) {
    for (const bool local : {true, false}) {
        StateRig rig;
        rig.start();
        rig.advance(0.079);
        // Both a local tap and a group beat at 0.079, before any frame, must start at 0.079 rather
        // than at the clock of 0 left from start.
        local ? rig.state->tap() : rig.link->onBeat(beat(1));
        ASSERT_EQ(rig.state->bursts().size(), 1u) << local;
        EXPECT_DOUBLE_EQ(rig.state->bursts()[0].start, 0.079) << (local ? "tap" : "group beat");
    }
}

TEST(Tap, DebounceCountsTimeThatPassedWhileTheSceneStoodStill) {
    StateRig rig;
    rig.prefs.reducedMotion = true;
    rig.start();
    // In calm mode the idle scene has no frames, so the clock is stopped from the start.
    ASSERT_FALSE(rig.clock->ticking());

    rig.state->tap();
    rig.advance(3.0);  // the burst ends and the frames stop
    ASSERT_FALSE(rig.clock->ticking());
    // Ten seconds pass with no frames at all; the tap at 13.0 is accepted and starts at 13.0, so
    // debounce and start both use the real elapsed time, not the stalled frame clock.
    rig.advance(10.0);
    rig.state->tap();

    ASSERT_EQ(rig.state->bursts().size(), 1u);
    EXPECT_DOUBLE_EQ(rig.state->bursts()[0].start, 13.0);
    // One second on the burst is aged 1 of its 2.5 s and still plays; stamped with an old clock it
    // would have expired at once.
    rig.advance(1.0);
    EXPECT_EQ(rig.state->bursts().size(), 1u) << "the new burst plays its full life";
}

TEST(Tap, WhilePausedShowsNothingAndSendsNothing) {
    StateRig rig;
    rig.prefs.paused = true;
    rig.start();

    // Paused drops the tap entirely: nothing plays and nothing goes to the link.
    rig.state->tap();

    EXPECT_TRUE(rig.state->bursts().empty());
    EXPECT_TRUE(rig.link->sent.empty());
}

TEST(Tap, PlaysLocallyWhenTheBeatCannotGoOut) {
    StateRig rig;
    rig.prefs.group.clear();
    rig.start();
    // With no group the link does not accept, yet sent still counts the attempt and the burst
    // plays locally regardless.
    rig.link->accepting = false;

    rig.state->tap();

    EXPECT_EQ(rig.state->bursts().size(), 1u);
    EXPECT_EQ(rig.link->sent.size(), 1u);
}

TEST(Tap, SeedsComeFreshFromTheWholeRange) {
    StateRig rig;
    rig.start();
    std::set<std::int64_t> seeds;
    std::set<std::string> ids;
    // Taps 0.6 s apart each clear the debounce, giving 40 events.
    for (int i = 0; i < 40; ++i) {
        rig.state->tap();
        rig.advance(0.6);
    }
    ASSERT_EQ(rig.link->sent.size(), 40u);
    for (const BexelEvent& e : rig.link->sent) {
        // Seeds must lie in 0..0x7FFFFFFE; ids must all differ; more than 35 distinct seeds allows
        // a few repeats; a largest seed above 0x40000000 rules out values drawn only from the
        // lower half.
        EXPECT_GE(e.seed, 0);
        EXPECT_LE(e.seed, 0x7FFFFFFE);
        seeds.insert(e.seed);
        ids.insert(e.id);
    }
    EXPECT_EQ(ids.size(), 40u);
    EXPECT_GT(seeds.size(), 35u);
    EXPECT_GT(*seeds.rbegin(), 0x40000000) << "seeds use the upper half of the range";
}

// --- Receive ---------------------------------------------------------------------------------

TEST(Receive, SeventhBeatRemovesTheOldestBurst) {
    StateRig rig;
    rig.start();
    // Six bursts at most: the seventh receive drops beat 1, leaving beats 2 to 7 in arrival order,
    // oldest at the front.
    for (int n = 1; n <= 7; ++n) rig.state->receive(beat(n));

    const auto& bursts = rig.state->bursts();
    ASSERT_EQ(bursts.size(), 6u);
    EXPECT_EQ(bursts.front().event, beat(2));
    EXPECT_EQ(bursts.back().event, beat(7));
}

TEST(Receive, BeatsFromTheGroupPlayAtTheCurrentClock) {
    StateRig rig;
    rig.start();
    rig.tickAt(1.0);

    // A beat from the link right after the frame at 1.0 starts at 1.0 and is not echoed back to
    // the link.
    rig.link->onBeat(beat(3, "gold"));

    ASSERT_EQ(rig.state->bursts().size(), 1u);
    EXPECT_EQ(rig.state->bursts()[0].event, beat(3, "gold"));
    EXPECT_EQ(rig.state->bursts()[0].start, 1.0);
    EXPECT_TRUE(rig.link->sent.empty()) << "a received beat is not sent on";
}

TEST(Receive, BurstLivesTwoAndAHalfSecondsOnTheClock) {
    StateRig rig;
    rig.start();
    rig.tickAt(1.0);
    rig.state->receive(beat(1));

    // Started at 1.0: at 3.5 its age is exactly 2.5 and it stays; at 3.501 it is pruned, so the
    // lifetime limit is inclusive.
    rig.tickAt(3.5);
    EXPECT_EQ(rig.state->bursts().size(), 1u) << "age exactly 2.5 still plays";
    rig.tickAt(3.501);
    EXPECT_TRUE(rig.state->bursts().empty());
}

// hold puts the state into a condition where nothing is shown, release takes it back out, and name
// labels the instantiation.
struct DropCase {
    const char* name;
    std::function<void(StateRig&)> hold;
    std::function<void(StateRig&)> release;
};

class ReceiveDrops : public ::testing::TestWithParam<DropCase> {};

TEST_P(ReceiveDrops, BeatIsDroppedAndNotShownLater) {
    StateRig rig;
    rig.start();
    GetParam().hold(rig);

    // While held, a received beat and a tap are both dropped, not queued: after release and a
    // further second nothing appears, and only a new beat plays.
    rig.link->onBeat(beat(1));
    rig.state->tap();
    EXPECT_TRUE(rig.state->bursts().empty());

    GetParam().release(rig);
    rig.advance(1.0);
    EXPECT_TRUE(rig.state->bursts().empty());
    rig.link->onBeat(beat(2));
    EXPECT_EQ(rig.state->bursts().size(), 1u) << "beats play again once released";
}

// The last argument turns each case's name into the suffix of the test name.
INSTANTIATE_TEST_SUITE_P(
    WhileNotShown, ReceiveDrops,
    ::testing::Values(DropCase{"paused",
                               [](StateRig& r) {
                                   // Paused is a preference, so the change takes effect only
                                   // through rebuild.
                                   r.prefs.paused = true;
                                   r.state->rebuild();
                               },
                               [](StateRig& r) {
                                   r.prefs.paused = false;
                                   r.state->rebuild();
                               }},
                      DropCase{"hidden", [](StateRig& r) { r.state->setVisible(false); },
                               [](StateRig& r) { r.state->setVisible(true); }},
                      DropCase{"settings", [](StateRig& r) { r.state->setSettingsOpen(true); },
                               [](StateRig& r) { r.state->setSettingsOpen(false); }}),
    [](const auto& info) { return std::string(info.param.name); });

// While the emblem steps aside for a full-screen window nothing plays, but the latest beat is
// kept and plays once, at the moment the emblem is back.
TEST(Quiet, TheLatestBeatHeldWhileQuietPlaysOnceOnReturn) {
    StateRig rig;
    rig.start();
    rig.state->receive(beat(1));
    rig.state->setQuiet(true);
    EXPECT_TRUE(rig.state->bursts().empty()) << "a playing burst goes with the emblem";

    // Two beats arrive while quiet; only the later one, the gold beat 3, is kept.
    rig.link->onBeat(beat(2));
    rig.link->onBeat(beat(3, "gold"));
    rig.advance(4.0);
    EXPECT_TRUE(rig.state->bursts().empty());

    rig.state->setQuiet(false);
    ASSERT_EQ(rig.state->bursts().size(), 1u);
    EXPECT_EQ(rig.state->bursts()[0].event, beat(3, "gold"));
    // It starts at the clock of the moment quiet ends, not when it arrived four seconds earlier,
    // and frames resume.
    EXPECT_DOUBLE_EQ(rig.state->bursts()[0].start, rig.state->clock());
    EXPECT_TRUE(rig.clock->ticking());

    // A second quiet cycle with no beat in between plays nothing: coming back consumes the held
    // beat.
    rig.state->setQuiet(true);
    rig.state->setQuiet(false);
    EXPECT_TRUE(rig.state->bursts().empty()) << "the held beat plays only once";
}

struct ForgetCase {
    const char* name;
    // act is a single call that must drop the beat held during quiet.
    std::function<void(StateRig&)> act;
};

class QuietForgets : public ::testing::TestWithParam<ForgetCase> {};

// What keeps a beat from playing also forgets the one held for later.
TEST_P(QuietForgets, TheHeldBeat) {
    StateRig rig;
    rig.start();
    rig.state->setQuiet(true);
    // heldBeat is set only because this beat arrived while quiet.
    rig.link->onBeat(beat(1));
    ASSERT_TRUE(rig.state->heldBeat());

    GetParam().act(rig);
    EXPECT_FALSE(rig.state->heldBeat());
}

INSTANTIATE_TEST_SUITE_P(
    WhenNotShown, QuietForgets,
    ::testing::Values(ForgetCase{"hidden", [](StateRig& r) { r.state->setVisible(false); }},
                      ForgetCase{"settings", [](StateRig& r) { r.state->setSettingsOpen(true); }},
                      ForgetCase{"cleared", [](StateRig& r) { r.state->clearBursts(); }}),
    [](const auto& info) { return std::string(info.param.name); });

// --- Frames and repaints ---------------------------------------------------------------------

TEST(Repaint, IdleSceneRepaintsAtMostThirtyTimesASecondOnAFastDisplay) {
    StateRig rig;
    rig.start();
    // A thousand frames 1 ms apart model a very fast display; the idle scene must throttle to
    // between 25 and 30 repaints in that second.
    for (int ms = 1; ms <= 1000; ++ms) rig.tickAt(ms / 1000.0);

    EXPECT_LE(rig.view.repaints.size(), 30u);
    EXPECT_GE(rig.view.repaints.size(), 25u);
}

// The pulse gets a frame only once its edges have moved a fraction of a device pixel: as smooth
// as frames at a fixed pace, with a fraction of their wake-ups. Both the largest emblem and a
// doubled pixel ratio, where edges move furthest.
TEST(Repaint, IdlePulseMovesEdgesAtMostHalfAPixelBetweenFramesWithFewFrames) {
    for (const double ratio : {1.0, 2.0}) {
        Preferences prefs = StateRig::defaultPrefs();
        prefs.size = kMaxSize;
        StateRig rig(prefs);
        rig.view.ratio = ratio;
        rig.start();
        // The recorded sizes begin with the emblem's size right after start, so the first step is
        // measured from it.
        rig.view.sizes = {rig.state->painter().mainEmblemSize()};
        constexpr double kSpan = 2.0 * std::numbers::pi / 2.2;  // one breath
        rig.advance(kSpan);
        const std::vector<double>& sizes = rig.view.sizes;
        double largest = 0;
        for (std::size_t i = 1; i < sizes.size(); ++i)
            largest = std::max(largest, std::abs(sizes[i] - sizes[i - 1]) * emblemReach() * ratio);
        EXPECT_LE(largest, 0.5) << "ratio " << ratio;
        const double frames = static_cast<double>(sizes.size() - 1);
        EXPECT_GE(frames, 4) << "ratio " << ratio << ": the pulse still breathes";
        // kSpan / 0.080 is about 35.7, so the breath must take at most 35 frames.
        EXPECT_LT(frames, kSpan / 0.080) << "ratio " << ratio << ": fewer than at a fixed 80 ms";
        // Printed for a reader of the test output; it is not checked.
        std::printf("ratio %.0f: %.0f frames in a breath of %.2f s, largest step %.2f px\n", ratio,
                    frames, kSpan, largest);
    }
}

struct StillCase {
    const char* name;
    std::function<void(StateRig&)> make;
};

class RepaintWhileStill : public ::testing::TestWithParam<StillCase> {};

TEST_P(RepaintWhileStill, NoFramesAndNoRepaintWithoutBursts) {
    StateRig rig;
    rig.start();
    GetParam().make(rig);
    rig.view.repaints.clear();
    // Five seconds pass in the still state: the clock must stop, its tick count stay put and
    // nothing repaint, so each cause stops the frames and not only the painting.
    const int ticksBefore = rig.clock->ticks;

    rig.advance(5.0);

    EXPECT_FALSE(rig.clock->ticking());
    EXPECT_EQ(rig.clock->ticks, ticksBefore);
    EXPECT_TRUE(rig.view.repaints.empty());
}

INSTANTIATE_TEST_SUITE_P(
    WhenStill, RepaintWhileStill,
    ::testing::Values(StillCase{"paused",
                                [](StateRig& r) {
                                    r.prefs.paused = true;
                                    r.state->rebuild();
                                }},
                      StillCase{"calm",
                                [](StateRig& r) {
                                    r.prefs.reducedMotion = true;
                                    r.state->rebuild();
                                }},
                      StillCase{"hidden", [](StateRig& r) { r.state->setVisible(false); }},
                      StillCase{"settings", [](StateRig& r) { r.state->setSettingsOpen(true); }},
                      StillCase{"quiet", [](StateRig& r) { r.state->setQuiet(true); }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Repaint, BurstRepaintsEveryFrameInCalmModeThenStops) {
    StateRig rig;
    rig.prefs.reducedMotion = true;
    rig.start();
    // Calm mode has no idle pulse, so a second without bursts repaints nothing.
    rig.advance(1.0);
    ASSERT_TRUE(rig.view.repaints.empty());

    rig.state->receive(beat(1));
    rig.view.repaints.clear();
    const int ticksBefore = rig.clock->ticks;
    rig.advance(2.0);
    // During 2 of the burst's 2.5 s every frame repaints; at least 100 frames in 2 s is at least
    // 50 a second.
    EXPECT_EQ(rig.view.repaints.size(), static_cast<std::size_t>(rig.clock->ticks - ticksBefore))
        << "every frame repaints while a burst plays";
    EXPECT_GE(rig.clock->ticks - ticksBefore, 100) << "at the full frame rate";

    // Three seconds after the beat the burst has expired, and the frames stop with it.
    rig.advance(1.0);
    EXPECT_TRUE(rig.state->bursts().empty());
    EXPECT_FALSE(rig.clock->ticking()) << "still again once the last burst ended";
    const std::size_t repaints = rig.view.repaints.size();
    rig.advance(5.0);
    EXPECT_EQ(rig.view.repaints.size(), repaints);
}

TEST(Repaint, EveryFastFrameRepaintsWhileABurstPlays) {
    StateRig rig;
    rig.start();
    rig.state->receive(beat(1));
    rig.view.repaints.clear();

    // Unlike the throttled idle scene, each of the 100 one-millisecond frames repaints while a
    // burst is on.
    for (int ms = 1; ms <= 100; ++ms) rig.tickAt(ms / 1000.0);

    EXPECT_EQ(rig.view.repaints.size(), 100u);
}

TEST(Repaint, LeavingAStillStateResumesTheFrames) {
    StateRig rig;
    rig.prefs.paused = true;
    rig.start();
    ASSERT_FALSE(rig.clock->ticking());

    rig.prefs.paused = false;
    // Unpausing through rebuild restarts the clock with no tap or beat needed.
    rig.state->rebuild();
    rig.advance(1.0);

    EXPECT_TRUE(rig.clock->ticking());
    EXPECT_GE(rig.view.repaints.size(), 2u);
}

TEST(Repaint, DirtyRegionCoversTheSceneBeforeAndAfterOnly) {
    StateRig rig;
    rig.start();
    rig.advance(0.5);
    rig.state->receive(beat(1));
    rig.advance(3.0);  // the whole burst and back to idle
    const QRect window(0, 0, int(kWindowSide), int(kWindowSide));

    ASSERT_GT(rig.view.repaints.size(), 100u);
    // Each dirty region after the first must cover what the previous frame and this frame painted,
    // and lie inside the window.
    for (std::size_t i = 1; i < rig.view.repaints.size(); ++i) {
        const QRegion& dirty = rig.view.repaints[i];
        EXPECT_TRUE(rig.view.painted[i - 1].subtracted(dirty).isEmpty()) << i;
        EXPECT_TRUE(rig.view.painted[i].subtracted(dirty).isEmpty()) << i;
        EXPECT_TRUE(dirty.subtracted(window).isEmpty()) << i;
    }
    // The last repaint is back in idle: its bounds must be under half the window's area and
    // contain the hit square's centre, so idle repaints stay around the emblem.
    const QRect idle = rig.view.repaints.back().boundingRect();
    EXPECT_LT(idle.width() * idle.height(), window.width() * window.height() / 2)
        << "the idle pulse repaints the emblem, not the window";
    EXPECT_TRUE(idle.contains(rig.state->hitSquare().center().toPoint()));
}

TEST(Repaint, HoverInAndOutRepaintsOnce) {
    StateRig rig;
    rig.prefs.reducedMotion = true;
    rig.start();

    rig.state->setHovered(true);
    // Setting the same hover value again adds no repaint; calm mode keeps frames from adding any
    // of their own.
    rig.state->setHovered(true);
    EXPECT_TRUE(rig.state->hovered());
    EXPECT_EQ(rig.view.repaints.size(), 1u);
    rig.state->setHovered(false);
    EXPECT_EQ(rig.view.repaints.size(), 2u);
}

TEST(Repaint, ClearingBurstsRepaintsWhereTheyWere) {
    StateRig rig;
    rig.start();
    rig.state->receive(beat(1));
    rig.advance(0.6);
    // At 0.6 s the painted region includes the burst; the last repaint after clearBursts must
    // cover all of it so nothing of the burst is left on screen.
    const QRegion withBurst = rig.state->painter().paintedRegion();

    rig.state->clearBursts();

    EXPECT_TRUE(rig.state->bursts().empty());
    EXPECT_TRUE(withBurst.subtracted(rig.view.repaints.back()).isEmpty());
}

// --- Group wiring ----------------------------------------------------------------------------

TEST(GroupWiring, StatusChangesReachTheShell) {
    StateRig rig;
    rig.start();
    rig.log.clear();

    // onChange on the link reaches the shell as one "status changed" entry.
    rig.link->onChange();

    EXPECT_THAT(rig.log, ElementsAre("status changed"));
}

// --- Hit square ------------------------------------------------------------------------------

TEST(HitSquareGeometry, SideFollowsTheSizeAroundTheEmblemCentre) {
    for (double size : {72.0, 104.0, 140.0}) {
        // The square's side is 1.16 times the size around the fixed centre (220, 302); for size
        // 100 the side is 116 and the left edge is 220 − 58 = 162.
        const QRectF square = hitSquareFor(size);
        EXPECT_DOUBLE_EQ(square.width(), 1.16 * size) << size;
        EXPECT_DOUBLE_EQ(square.height(), 1.16 * size) << size;
        EXPECT_DOUBLE_EQ(square.center().x(), 220.0) << size;
        EXPECT_DOUBLE_EQ(square.center().y(), 302.0) << size;
        EXPECT_DOUBLE_EQ(square.left(), 220.0 - 0.58 * size) << size;
    }
}

}  // namespace
}  // namespace bexel::testing
