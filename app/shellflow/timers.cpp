/*
 * Qt-backed timers: callAfter creates a single-shot QTimer that runs the callback once after the
 * delay. The returned handle owns that timer, so destroying or replacing the handle stops a call
 * still pending.
 */
#include "shellflow/timers.h"

#include <QTimer>

namespace bexel {
namespace {

class QtPendingTimer : public PendingTimer {
  public:
    QtPendingTimer(std::chrono::milliseconds delay, std::function<void()> fire) {
        // Single-shot, so each handle fires at most once; a new delay needs a new handle.
        timer_.setSingleShot(true);
        QObject::connect(&timer_, &QTimer::timeout, std::move(fire));
        timer_.start(delay);
    }

  private:
    QTimer timer_;
};

class QtTimers : public Timers {
  public:
    std::unique_ptr<PendingTimer> callAfter(std::chrono::milliseconds delay,
                                            std::function<void()> fire) override {
        return std::make_unique<QtPendingTimer>(delay, std::move(fire));
    }
};

}  // namespace

std::unique_ptr<Timers> qtTimers() {
    return std::make_unique<QtTimers>();
}

}  // namespace bexel
