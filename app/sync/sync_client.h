#pragma once

#include "protocol/model/event.h"
#include "sync/relay_socket.h"
#include "sync/sync_clock.h"

#include <QObject>
#include <QString>

#include <boost/json/object.hpp>

#include <chrono>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <unordered_map>

namespace bexel {

// Keeps the one connection to the relay for the configured group: joins it, hands on the other
// members' beats through a clock-skew window and a duplicate filter, sends local beats, and after
// every failure retries with a growing back-off for as long as it lives. The back-off starts over
// only once a connection has stayed joined for `kSteadyJoin`, so a relay that fails every
// connection right after the join is not called ever faster.
//
// Runs on one thread's event loop. `changed()` is emitted synchronously whenever status, joined or
// peers change; listeners are called in connection order.
class SyncClient : public QObject {
    Q_OBJECT

  public:
    using EventCallback = std::function<void(const BexelEvent&)>;

    static constexpr std::chrono::milliseconds kOpeningLimit{10'000};
    static constexpr std::chrono::milliseconds kJoinAnswerLimit{8'000};
    static constexpr std::chrono::milliseconds kPingInterval{20'000};
    static constexpr std::chrono::milliseconds kSteadyJoin{30'000};
    static constexpr std::int64_t kSkewWindowMs = 10'000;
    static constexpr std::int64_t kSeenLifetimeMs = 30'000;
    static constexpr std::size_t kMaxSeen = 512;

    // `onEvent` receives every accepted remote beat.
    explicit SyncClient(EventCallback onEvent, std::shared_ptr<SyncClock> clock = systemSyncClock(),
                        SocketFactory makeSocket = relaySocketFactoryFromEnvironment(),
                        QObject* parent = nullptr);
    ~SyncClient() override;

    // Drops whatever connection or wait exists and starts anew. An empty group means no
    // connection at all. A relay whose chain does not verify is trusted when its key matches
    // `pin`.
    void configure(std::string_view device, std::string_view endpoint, std::string_view group,
                   std::optional<Pin> pin = std::nullopt);

    // Whether the beat was handed to the joined connection. Beats are never queued.
    bool send(const BexelEvent& event);

    // Ends the client for good: no further connection, callback or notification. A joined
    // connection leaves with a close frame; `left` follows once no connection of this client is
    // still leaving, at most RelaySocket::kCloseLimit later.
    void dispose();

    // Whether a connection it let go is still sending its close or waiting for the relay's.
    bool leaving() const { return leaving_ > 0; }

    const QString& status() const { return status_; }
    bool joined() const { return joined_; }
    int peers() const { return peers_; }

    // Why the latest attempt failed or its connection was dropped ("Handshake timeout" when the
    // opening ran out of time). For diagnostics only; empty until something failed.
    const QString& lastFailure() const { return lastFailure_; }

  signals:
    void changed();
    // After `dispose`: the last connection that was leaving has gone.
    void left();

  private:
    // One opening in flight. It outlives a `configure` or `dispose` that overtakes it, so that a
    // connection arriving for it can still be closed.
    struct Opening {
        std::unique_ptr<RelaySocket> socket;
        std::int64_t generation = 0;
        bool timedOut = false;
        std::unique_ptr<PendingCall> deadline;
    };

    void connect(std::int64_t generation);
    void opened(Opening* opening);
    void openingFailed(Opening* opening, const QString& reason);
    void openingTimedOut(Opening* opening);
    void abandon(Opening* opening);
    std::unique_ptr<Opening> takeOpening(Opening* opening);
    void adopt(std::unique_ptr<RelaySocket> socket, std::int64_t generation);
    void failAttempt(std::int64_t generation, const QString& reason);

    bool isCurrent(const RelaySocket* socket, std::int64_t generation) const;
    void lost(RelaySocket* socket, std::int64_t generation, const QString& reason);
    void schedule(std::int64_t generation);
    void pingDue(RelaySocket* socket, std::int64_t generation);

    void receive(RelaySocket* socket, std::int64_t generation, const QString& text);
    void receiveJoined(const boost::json::object& message);
    void receivePresence(const boost::json::object& message);
    void receiveBeat(const boost::json::object& message);

    void release(std::unique_ptr<RelaySocket> socket);
    void stopTimers();
    void setStatus(QString status);
    void notify();

    EventCallback onEvent_;
    std::shared_ptr<SyncClock> clock_;
    SocketFactory makeSocket_;

    std::unique_ptr<RelaySocket> socket_;
    std::list<std::unique_ptr<Opening>> openings_;
    std::unique_ptr<PendingCall> retryTimer_;
    std::unique_ptr<PendingCall> handshakeTimer_;
    std::unique_ptr<PendingCall> pingTimer_;
    std::unique_ptr<PendingCall> steadyTimer_;  // resets the back-off
    bool awaitingPong_ = false;
    std::minstd_rand jitter_{std::random_device{}()};  // spreads reconnects; not a secret

    std::int64_t generation_ = 0;
    std::int64_t attempt_ = 0;
    std::int64_t clockOffset_ = 0;  // relay clock minus our monotonic clock
    int leaving_ = 0;
    bool disposed_ = false;
    bool joined_ = false;
    int peers_ = 0;
    QString status_;
    QString lastFailure_;

    std::string endpoint_;
    std::string group_;
    std::string device_;
    std::optional<Pin> pin_;
    std::unordered_map<std::string, std::int64_t> seen_;  // beat id -> expiry, monotonic clock
};

}  // namespace bexel
