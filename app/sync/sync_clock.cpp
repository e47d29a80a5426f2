#include "sync/sync_clock.h"

#include <QDateTime>
#include <QObject>
#include <QTimerEvent>

#include <chrono>
#include <unordered_map>

namespace bexel {
namespace {

// A waiting call. `timerId` is 0 once it has fired or was cancelled, so a handle dropped later
// never touches a timer id that Qt may have handed out again.
struct Call {
    std::function<void()> fire;
    int timerId = 0;
};

// One QObject serves all calls through its own timer ids, so a call that cancels or starts other
// calls while it runs never deletes a timer object inside its own signal.
class SystemClock final : public QObject,
                          public SyncClock,
                          public std::enable_shared_from_this<SystemClock> {
  public:
    std::int64_t nowMs() override { return QDateTime::currentMSecsSinceEpoch(); }
    std::int64_t monotonicMs() override {
        return std::chrono::duration_cast<std::chrono::milliseconds>(
                   std::chrono::steady_clock::now().time_since_epoch())
            .count();
    }

    std::unique_ptr<PendingCall> callAfter(std::chrono::milliseconds delay,
                                           std::function<void()> fire) override;

    void cancel(Call& call) {
        if (call.timerId == 0) return;
        calls_.erase(call.timerId);
        killTimer(call.timerId);
        call.timerId = 0;
    }

  protected:
    void timerEvent(QTimerEvent* event) override {
        const auto found = calls_.find(event->timerId());
        if (found == calls_.end()) return;
        const std::shared_ptr<Call> call = found->second;
        calls_.erase(found);
        killTimer(call->timerId);
        call->timerId = 0;
        std::function<void()> fire = std::move(call->fire);
        fire();
    }

  private:
    std::unordered_map<int, std::shared_ptr<Call>> calls_;
};

class SystemPendingCall final : public PendingCall {
  public:
    SystemPendingCall(std::weak_ptr<SystemClock> clock, std::shared_ptr<Call> call)
        : clock_(std::move(clock)), call_(std::move(call)) {}
    ~SystemPendingCall() override {
        if (auto clock = clock_.lock()) clock->cancel(*call_);
    }

  private:
    std::weak_ptr<SystemClock> clock_;
    std::shared_ptr<Call> call_;
};

std::unique_ptr<PendingCall> SystemClock::callAfter(std::chrono::milliseconds delay,
                                                    std::function<void()> fire) {
    auto call = std::make_shared<Call>();
    call->fire = std::move(fire);
    call->timerId = startTimer(std::max<std::chrono::milliseconds>(delay, {}), Qt::PreciseTimer);
    calls_.emplace(call->timerId, call);
    return std::make_unique<SystemPendingCall>(weak_from_this(), std::move(call));
}

}  // namespace

std::shared_ptr<SyncClock> systemSyncClock() {
    return std::make_shared<SystemClock>();
}

}  // namespace bexel
