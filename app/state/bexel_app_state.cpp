#include "state/bexel_app_state.h"

#include "painter/geometry.h"
#include "protocol/model/ids.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace bexel {

QRectF hitSquareFor(double size) {
    const double side = kHitSquareFactor * size;
    return {kEmblemCentreX - side / 2, kEmblemCentreY - side / 2, side, side};
}

BexelAppState::BexelAppState(Preferences& prefs, AppStateParts parts)
    : prefs_(prefs), parts_(std::move(parts)) {}

BexelAppState::~BexelAppState() {
    end();
}

void BexelAppState::start() {
    if (mounted_ || ended_) return;
    mounted_ = true;
    ShellSteps* shell = parts_.shell;

    // 1. Tray and window-manager listeners.
    if (shell) shell->registerListeners();
    // 2. The group link: accepted beats play through `receive`, its changes reach the shell.
    sync_ = parts_.makeGroupLink([this](const BexelEvent& event) { receive(event); },
                                 [this] { statusChanged(); });
    // 3. The frame clock; time runs from here.
    frameClock_ = parts_.makeFrameClock([this](std::chrono::microseconds t) { frame(t); });
    rebuild();
    // 4. Tray icon, tooltip and menu, not awaited.
    if (shell) shell->startTraySetup();
    // 5. Connect with the stored settings (an empty group stays local).
    sync_->configure(prefs_.device, prefs_.endpoint, prefs_.group, prefs_.pin);
}

void BexelAppState::end() {
    if (!mounted_) return;
    mounted_ = false;
    ended_ = true;

    frameClock_.reset();
    if (ShellSteps* shell = parts_.shell) {
        shell->cancelMoveTimer();
        shell->removeListeners();
    }
    // Quit has disposed the link already.
    if (!quitting_) sync_->dispose();
}

void BexelAppState::frame(std::chrono::microseconds elapsed) {
    if (!mounted_) return;
    const double t = static_cast<double>(elapsed.count()) / 1'000'000.0;
    if (bursts_.empty()) {
        if (t - clock_ < kIdleFrameSeconds) return;
        if (still()) {
            // The scene stands still; the clock moves on.
            clock_ = t;
            pace();
            return;
        }
    }
    clock_ = t;
    std::erase_if(bursts_, [this](const Burst& b) { return clock_ - b.start > kBurstSeconds; });
    repaint();
    pace();
}

void BexelAppState::tap() {
    if (prefs_.paused) return;
    catchUpClock();
    if (clock_ - lastTap_ < kDebounceSeconds) return;
    lastTap_ = clock_;

    const BexelEvent event{newId(), prefs_.theme, secureRandom(kMaxTapSeed)};
    receive(event);
    // Sent whether or not it played here; a beat that cannot go out stays local.
    if (sync_) sync_->send(event);
}

void BexelAppState::receive(const BexelEvent& event) {
    if (prefs_.paused || settingsOpen_ || !visible_ || !mounted_) return;
    if (quiet_) {
        held_ = event;
        return;
    }
    catchUpClock();
    if (bursts_.size() >= kMaxBursts)
        bursts_.erase(bursts_.begin(), bursts_.end() - static_cast<long>(kMaxBursts - 1));
    bursts_.push_back({event, clock_});
    repaint();
    pace();
}

void BexelAppState::statusChanged() {
    if (!mounted_) return;
    if (parts_.shell) parts_.shell->syncStatusChanged();
}

void BexelAppState::secondaryClick() {
    if (parts_.shell) parts_.shell->openSettings();
}

void BexelAppState::setView(SceneView* view) {
    view_ = view;
    // A new view has nothing on screen yet that a smaller repaint could keep.
    paintedRegion_ = QRect(0, 0, static_cast<int>(kWindowSide), static_cast<int>(kWindowSide));
    if (view_) rebuild();
}

void BexelAppState::setHovered(bool hovered) {
    if (hovered_ == hovered) return;
    hovered_ = hovered;
    repaint();
}

void BexelAppState::setVisible(bool visible) {
    visible_ = visible;
    if (!visible_) held_.reset();
    rebuild();
}

void BexelAppState::setSettingsOpen(bool open) {
    settingsOpen_ = open;
    if (settingsOpen_) held_.reset();
    rebuild();
}

void BexelAppState::setQuiet(bool quiet) {
    if (quiet_ == quiet) return;
    quiet_ = quiet;
    if (quiet_) {
        bursts_.clear();  // nobody sees them
    } else if (held_) {
        const BexelEvent beat = *std::exchange(held_, std::nullopt);
        receive(beat);
    }
    rebuild();
}

void BexelAppState::clearBursts() {
    bursts_.clear();
    held_.reset();
    rebuild();
}

void BexelAppState::rebuild() {
    repaint();
    pace();
}

BexelPainter BexelAppState::painter() const {
    return BexelPainter(clock_, bursts_, look());
}

EmblemLook BexelAppState::look() const {
    return {.theme = prefs_.theme,
            .size = prefs_.size,
            .paused = prefs_.paused,
            .reducedMotion = prefs_.reducedMotion,
            .hovered = hovered_};
}

QRectF BexelAppState::hitSquare() const {
    return hitSquareFor(prefs_.size);
}

bool BexelAppState::still() const {
    return prefs_.paused || prefs_.reducedMotion || !visible_ || settingsOpen_ || quiet_;
}

// The clock as of the last frame can be a whole idle frame old, or any age while no frames run: a
// tap's debounce and a burst's start take the time of this moment.
void BexelAppState::catchUpClock() {
    if (!frameClock_) return;
    const double t = static_cast<double>(frameClock_->elapsed().count()) / 1'000'000.0;
    clock_ = std::max(clock_, t);
}

void BexelAppState::repaint() {
    if (!view_ || !mounted_) return;
    QRegion next = painter().paintedRegion();
    const QRegion dirty = paintedRegion_ | next;
    paintedRegion_ = std::move(next);
    view_->sceneChanged(dirty);
}

// Frames only while something moves: every frame for a burst, the pulse's own pace for the pulse,
// none while the scene stands still.
void BexelAppState::pace() {
    if (!frameClock_) return;
    if (!mounted_ || (bursts_.empty() && still())) {
        frameClock_->stopTicking();
    } else {
        frameClock_->tickEvery(bursts_.empty() ? idlePace() : kBurstFrame);
    }
}

// The longest wait, in steps of a few milliseconds, after which the breathing emblem's edges have
// moved no more than kIdleStepPixels from where this frame drew them.
std::chrono::milliseconds BexelAppState::idlePace() const {
    constexpr std::chrono::milliseconds kStep{5};
    const double pixelsPerSizePixel = emblemReach() * (view_ ? view_->pixelRatio() : 1.0);
    const EmblemLook now = look();
    const double drawn = BexelPainter(clock_, bursts_, now).mainEmblemSize();
    const auto moved = [&](std::chrono::milliseconds wait) {
        const double t = clock_ + std::chrono::duration<double>(wait).count();
        const double size = BexelPainter(t, bursts_, now).mainEmblemSize();
        return std::abs(size - drawn) * pixelsPerSizePixel;
    };
    std::chrono::milliseconds wait = kIdleFrameMin;
    while (wait < kIdleFrameMax && moved(wait + kStep) <= kIdleStepPixels) wait += kStep;
    return wait;
}

}  // namespace bexel
