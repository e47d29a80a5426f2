#pragma once

#include "painter/bexel_painter.h"
#include "painter/burst.h"
#include "prefs/preferences.h"
#include "protocol/model/event.h"
#include "state/frame_clock.h"
#include "state/group_link.h"
#include "state/shell_steps.h"

#include <QRectF>
#include <QRegion>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace bexel {

// Where the main state shows the emblem scene: told which part of the window changed, it repaints
// that part from `BexelAppState::painter()` and places the hit square at `hitSquare()`.
class SceneView {
  public:
    virtual ~SceneView() = default;
    virtual void sceneChanged(const QRegion& dirty) = 0;
    // Device pixels per logical pixel where the scene shows.
    virtual double pixelRatio() const { return 1.0; }
};

// What the main state is made of besides the Preferences record.
struct AppStateParts {
    FrameClockFactory makeFrameClock;
    GroupLinkFactory makeGroupLink;
    ShellSteps* shell = nullptr;  // optional; outlives the state
};

// The centre of the app: the bursts being animated and the animation clock. Turns a click on the
// emblem into a beat that plays here and goes to the group, plays the group's beats, and decides
// when the scene is repainted. Runs on the UI thread only.
class BexelAppState {
  public:
    static constexpr double kDebounceSeconds = 0.5;
    static constexpr double kIdleFrameSeconds = 1.0 / 30.0;
    static constexpr std::size_t kMaxBursts = 6;
    // Seeds of local beats are uniform in [0, kMaxTapSeed].
    static constexpr std::uint32_t kMaxTapSeed = 0x7FFFFFFE;
    // Frame pace while a burst plays.
    static constexpr std::chrono::milliseconds kBurstFrame{16};
    // The idle pulse moves the emblem's edges by a pixel or two over each breath. A frame costs
    // the same wake-up, repaint and X11 flush however little changed, so the pulse gets a frame
    // only once its edges have moved this far (in device pixels) since the last one: three to
    // five frames a second, fewer around the turns of the breath.
    static constexpr double kIdleStepPixels = 0.4;
    static constexpr std::chrono::milliseconds kIdleFrameMin{40}, kIdleFrameMax{1000};

    // `prefs` outlives the state.
    BexelAppState(Preferences& prefs, AppStateParts parts);
    ~BexelAppState();

    BexelAppState(const BexelAppState&) = delete;
    BexelAppState& operator=(const BexelAppState&) = delete;

    // Once, when the emblem window is first built; `end` once, when it goes away.
    void start();
    void end();

    // A primary click on the emblem: plays a new beat here and sends it to the group.
    void tap();
    // Plays one beat, local or from the group, unless paused, hidden or in settings. While quiet
    // the latest beat is held instead.
    void receive(const BexelEvent& event);
    // The group link's readable values changed.
    void statusChanged();
    // A secondary click on the emblem.
    void secondaryClick();

    void setView(SceneView* view);
    void setHovered(bool hovered);
    // Changed by the shell; each change is followed by a rebuild.
    void setVisible(bool visible);
    void setSettingsOpen(bool open);
    // The emblem stepped aside for a full-screen window (true), or is back (false). Beats that
    // arrive meanwhile are not played, but the latest of them plays once on the way back.
    void setQuiet(bool quiet);
    // Also forgets a held beat.
    void clearBursts();
    // Quit has begun: set once, never cleared; the end then leaves the link alone.
    void markQuitting() { quitting_ = true; }
    // The Preferences record changed (pause, calm, size, theme, lock): repaint and re-pace.
    void rebuild();

    const Preferences& prefs() const { return prefs_; }
    double clock() const { return clock_; }
    const std::vector<Burst>& bursts() const { return bursts_; }
    bool hovered() const { return hovered_; }
    bool visible() const { return visible_; }
    bool settingsOpen() const { return settingsOpen_; }
    bool quiet() const { return quiet_; }
    const std::optional<BexelEvent>& heldBeat() const { return held_; }
    bool quitting() const { return quitting_; }
    bool started() const { return mounted_; }
    // The link made at start; valid from `start` on.
    GroupLink& sync() { return *sync_; }

    // The scene for the present state; keeps a reference to the burst list.
    BexelPainter painter() const;
    // The emblem's clickable square for the present size, in window coordinates.
    QRectF hitSquare() const;

  private:
    void frame(std::chrono::microseconds elapsed);
    bool still() const;
    EmblemLook look() const;
    void catchUpClock();
    void repaint();
    void pace();
    std::chrono::milliseconds idlePace() const;

    Preferences& prefs_;
    AppStateParts parts_;

    std::unique_ptr<FrameClock> frameClock_;
    std::unique_ptr<GroupLink> sync_;
    SceneView* view_ = nullptr;
    QRegion paintedRegion_;  // what the last repaint covered

    std::vector<Burst> bursts_;
    std::optional<BexelEvent> held_;  // the latest beat that arrived while quiet
    double clock_ = 0.0;
    double lastTap_ = -10.0;  // lets the very first tap through
    bool hovered_ = false;
    bool visible_ = true;
    bool settingsOpen_ = false;
    bool quiet_ = false;
    bool quitting_ = false;
    bool mounted_ = false;
    bool ended_ = false;
};

// The clickable square of an emblem of `size` pixels, in window coordinates.
QRectF hitSquareFor(double size);

}  // namespace bexel
