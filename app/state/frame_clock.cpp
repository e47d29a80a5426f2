/*
 * Measures time with a QElapsedTimer started at construction, and on each timeout of a precise
 * QTimer calls the tick with that elapsed time.
 */
#include "state/frame_clock.h"

#include <memory>

namespace bexel {

QtFrameClock::QtFrameClock(Tick tick) : tick_(std::move(tick)) {
    since_.start();
    timer_.setTimerType(Qt::PreciseTimer);
    QObject::connect(&timer_, &QTimer::timeout, [this] { tick_(elapsed()); });
}

void QtFrameClock::tickEvery(std::chrono::milliseconds interval) {
    // Restarting a running timer would reset its countdown, so the same pace leaves it alone.
    if (timer_.isActive() && timer_.intervalAsDuration() == interval) return;
    timer_.start(interval);
}

void QtFrameClock::stopTicking() {
    timer_.stop();
}

std::chrono::microseconds QtFrameClock::elapsed() const {
    // Truncates: 1,999 ns gives 1 µs.
    return std::chrono::microseconds(since_.nsecsElapsed() / 1000);
}

FrameClockFactory QtFrameClock::factory() {
    return [](Tick tick) { return std::make_unique<QtFrameClock>(std::move(tick)); };
}

}  // namespace bexel
