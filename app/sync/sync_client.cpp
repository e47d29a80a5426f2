#include "sync/sync_client.h"

#include "protocol/model/endpoint.h"
#include "protocol/model/wire.h"

#include <QUrl>

#include <algorithm>
#include <limits>
#include <optional>
#include <utility>

namespace bexel {
namespace {

// The status in the source language; shown translated (context "SyncStatus").
const QString kLocal = QStringLiteral(QT_TRANSLATE_NOOP("SyncStatus", "Локальное сердце"));
const QString kConnecting = QStringLiteral(QT_TRANSLATE_NOOP("SyncStatus", "Подключение…"));
const QString kReconnecting =
    QStringLiteral(QT_TRANSLATE_NOOP("SyncStatus", "Восстанавливаем связь…"));
const QString kOffline =
    QStringLiteral(QT_TRANSLATE_NOOP("SyncStatus", "Нет связи · эффект остаётся локальным"));
const QString kJoined = QStringLiteral(QT_TRANSLATE_NOOP("SyncStatus", "В группе"));

// An opening that ran past its limit may still arrive, and is closed when it does; one that has
// not arrived this much later is dropped, so no opening lingers.
constexpr std::chrono::milliseconds kLateOpeningGrace{10'000};

constexpr std::int64_t kMaxBackoffSeconds = 30;
constexpr int kMaxJitterMs = 799;

// Cuts a socket at once; it goes with the next turn of the event loop.
void cut(std::unique_ptr<RelaySocket> owned) {
    if (!owned) return;
    RelaySocket* socket = owned.release();
    socket->abort();
    socket->deleteLater();
}

// Relay clock minus local clock, saturated: a relay may send any 64-bit "at".
std::int64_t clockDifference(std::int64_t relay, std::int64_t local) {
    std::int64_t difference = 0;
    if (__builtin_sub_overflow(relay, local, &difference)) {
        return local > 0 ? std::numeric_limits<std::int64_t>::min()
                         : std::numeric_limits<std::int64_t>::max();
    }
    return difference;
}

}  // namespace

SyncClient::SyncClient(EventCallback onEvent, std::shared_ptr<SyncClock> clock,
                       SocketFactory makeSocket, QObject* parent)
    : QObject(parent),
      onEvent_(std::move(onEvent)),
      clock_(std::move(clock)),
      makeSocket_(std::move(makeSocket)),
      status_(kLocal) {}

SyncClient::~SyncClient() {
    disposed_ = true;
    stopTimers();
    cut(std::move(socket_));
    for (auto& opening : openings_) cut(std::move(opening->socket));
}

void SyncClient::configure(std::string_view device, std::string_view endpoint,
                           std::string_view group, std::optional<Pin> pin) {
    ++generation_;
    stopTimers();
    release(std::move(socket_));
    joined_ = false;
    peers_ = 0;
    seen_.clear();
    attempt_ = 0;
    endpoint_ = endpoint;
    group_ = group;
    device_ = device;
    pin_ = pin;
    if (!group_.empty()) {
        connect(generation_);
        return;
    }
    setStatus(kLocal);
    notify();
}

bool SyncClient::send(const BexelEvent& event) {
    if (!joined_ || !socket_) return false;
    RelaySocket* socket = socket_.get();
    if (!socket->sendText(encodeBeat(event))) {
        lost(socket, generation_, QStringLiteral("Send failed"));
        return false;
    }
    return true;
}

void SyncClient::dispose() {
    disposed_ = true;
    ++generation_;
    stopTimers();
    // Openings in flight stay: whatever arrives for them is closed.
    release(std::move(socket_));
    QObject::disconnect(this, &SyncClient::changed, nullptr, nullptr);
}

void SyncClient::connect(std::int64_t generation) {
    if (disposed_ || generation != generation_) return;
    setStatus(attempt_ == 0 ? kConnecting : kReconnecting);
    notify();
    if (disposed_ || generation != generation_) return;  // a listener reconfigured

    // Preferences only hold valid endpoints; checking again keeps a plain-text or odd URL from
    // ever being opened.
    if (const auto invalid = validateEndpoint(endpoint_)) {
        failAttempt(generation, QString::fromStdString(*invalid));
        return;
    }

    auto owned = std::make_unique<Opening>();
    Opening* opening = owned.get();
    opening->generation = generation;
    opening->socket = makeSocket_();
    RelaySocket* socket = opening->socket.get();
    socket->setPin(pin_);
    QObject::connect(socket, &RelaySocket::opened, this, [this, opening] { opened(opening); });
    QObject::connect(socket, &RelaySocket::disconnected, this,
                     [this, opening](const QString& reason) { openingFailed(opening, reason); });
    opening->deadline =
        clock_->callAfter(kOpeningLimit, [this, opening] { openingTimedOut(opening); });
    openings_.push_back(std::move(owned));
    socket->open(QUrl(QString::fromStdString(endpoint_), QUrl::StrictMode));
}

std::unique_ptr<SyncClient::Opening> SyncClient::takeOpening(Opening* opening) {
    const auto found = std::find_if(openings_.begin(), openings_.end(),
                                    [opening](const auto& each) { return each.get() == opening; });
    if (found == openings_.end()) return nullptr;
    std::unique_ptr<Opening> owned = std::move(*found);
    openings_.erase(found);
    return owned;
}

void SyncClient::opened(Opening* opening) {
    std::unique_ptr<Opening> owned = takeOpening(opening);
    if (!owned) return;
    if (owned->timedOut || disposed_ || owned->generation != generation_) {
        // Too late, or overtaken by configure or dispose, which have taken over.
        release(std::move(owned->socket));
        return;
    }
    adopt(std::move(owned->socket), owned->generation);
}

void SyncClient::openingFailed(Opening* opening, const QString& reason) {
    std::unique_ptr<Opening> owned = takeOpening(opening);
    if (!owned) return;
    release(std::move(owned->socket));
    // After the limit the wait has already failed; this error changes nothing.
    if (!owned->timedOut) failAttempt(owned->generation, reason);
}

void SyncClient::openingTimedOut(Opening* opening) {
    opening->timedOut = true;
    opening->deadline = clock_->callAfter(kLateOpeningGrace, [this, opening] { abandon(opening); });
    failAttempt(opening->generation, QStringLiteral("Handshake timeout"));
}

void SyncClient::abandon(Opening* opening) {
    if (std::unique_ptr<Opening> owned = takeOpening(opening)) {
        release(std::move(owned->socket));
    }
}

void SyncClient::failAttempt(std::int64_t generation, const QString& reason) {
    if (disposed_ || generation != generation_) return;
    lastFailure_ = reason;
    schedule(generation);
}

void SyncClient::adopt(std::unique_ptr<RelaySocket> owned, std::int64_t generation) {
    socket_ = std::move(owned);
    RelaySocket* socket = socket_.get();
    QObject::disconnect(socket, nullptr, this, nullptr);
    // A binary frame or a message over the size limit ends the connection in the socket.
    QObject::connect(
        socket, &RelaySocket::textReceived, this,
        [this, socket, generation](const QString& text) { receive(socket, generation, text); });
    QObject::connect(
        socket, &RelaySocket::disconnected, this,
        [this, socket, generation](const QString& reason) { lost(socket, generation, reason); });
    QObject::connect(socket, &RelaySocket::pong, this, [this, socket] {
        if (socket_.get() == socket) awaitingPong_ = false;
    });

    awaitingPong_ = false;
    pingTimer_ = clock_->callAfter(kPingInterval,
                                   [this, socket, generation] { pingDue(socket, generation); });
    socket->sendText(encodeJoin(group_, device_));
    handshakeTimer_ = clock_->callAfter(kJoinAnswerLimit, [this, socket, generation] {
        lost(socket, generation, QStringLiteral("No join answer"));
    });
}

bool SyncClient::isCurrent(const RelaySocket* socket, std::int64_t generation) const {
    return !disposed_ && generation == generation_ && socket != nullptr && socket == socket_.get();
}

void SyncClient::lost(RelaySocket* socket, std::int64_t generation, const QString& reason) {
    // Late events of an older connection, and the end of stream that follows our own close,
    // fail this test.
    if (!isCurrent(socket, generation)) return;
    std::unique_ptr<RelaySocket> owned = std::move(socket_);
    handshakeTimer_.reset();
    pingTimer_.reset();
    steadyTimer_.reset();
    release(std::move(owned));
    lastFailure_ = reason;
    schedule(generation);
}

void SyncClient::schedule(std::int64_t generation) {
    if (disposed_ || generation != generation_) return;
    joined_ = false;
    peers_ = 0;
    setStatus(kOffline);
    notify();
    if (disposed_ || generation != generation_) return;  // a listener reconfigured

    retryTimer_.reset();
    const std::int64_t n = attempt_++;
    const std::int64_t seconds =
        std::min<std::int64_t>(std::int64_t{1} << std::min<std::int64_t>(n, 5), kMaxBackoffSeconds);
    const int jitterMs = std::uniform_int_distribution<int>(0, kMaxJitterMs)(jitter_);
    const auto delay = std::chrono::seconds(seconds) + std::chrono::milliseconds(jitterMs);
    retryTimer_ = clock_->callAfter(delay, [this, generation] { connect(generation); });
}

void SyncClient::pingDue(RelaySocket* socket, std::int64_t generation) {
    if (!isCurrent(socket, generation)) return;
    if (awaitingPong_) {
        // A dead peer will not read a close frame.
        QObject::disconnect(socket, nullptr, this, nullptr);
        socket->abort();
        lost(socket, generation, QStringLiteral("No pong"));
        return;
    }
    awaitingPong_ = true;
    socket->ping();
    pingTimer_ = clock_->callAfter(kPingInterval,
                                   [this, socket, generation] { pingDue(socket, generation); });
}

void SyncClient::receive(RelaySocket* socket, std::int64_t generation, const QString& text) {
    if (!isCurrent(socket, generation)) return;
    if (static_cast<std::size_t>(text.size()) > kMaxMessageLength) {
        lost(socket, generation, QStringLiteral("Message too long"));
        return;
    }
    const auto message = parseObject(text.toStdString());
    if (!message) return;
    if (hasType(*message, "joined") && hasProtocolVersion(*message)) {
        receiveJoined(*message);
    } else if (hasType(*message, "presence") && joined_) {
        receivePresence(*message);
    } else if (hasType(*message, "beat") && joined_) {
        receiveBeat(*message);
    }
}

// A member of the wrong type ends the handling where it is read; what was done before stays.
void SyncClient::receiveJoined(const boost::json::object& message) {
    handshakeTimer_.reset();
    joined_ = true;
    if (!steadyTimer_) steadyTimer_ = clock_->callAfter(kSteadyJoin, [this] { attempt_ = 0; });
    // Elapsed time is taken from the monotonic clock: the offset is measured against it.
    const std::int64_t now = clock_->monotonicMs();
    const IntMember at = intMember(message, "at");
    if (at.state == Member::wrongType) return;
    clockOffset_ = clockDifference(at.state == Member::present ? at.value : clock_->nowMs(), now);
    const IntMember peers = intMember(message, "peers");
    if (peers.state == Member::wrongType) return;
    peers_ = clampPeers(peers.value);
    setStatus(kJoined);
    notify();
}

void SyncClient::receivePresence(const boost::json::object& message) {
    const IntMember peers = intMember(message, "peers");
    if (peers.state == Member::wrongType) return;
    peers_ = clampPeers(peers.value);
    notify();
}

void SyncClient::receiveBeat(const boost::json::object& message) {
    const std::optional<BexelEvent> event = BexelEvent::fromJson(message);
    const IntMember at = intMember(message, "at");
    const std::int64_t now = clock_->monotonicMs();
    if (!event || at.state != Member::present) return;

    // 128 bits: the offset and "at" come from the relay and may be anything.
    const __int128 skew = static_cast<__int128>(clockOffset_) + now - at.value;
    if (skew > kSkewWindowMs || skew < -kSkewWindowMs) return;

    std::erase_if(seen_, [now](const auto& entry) { return entry.second < now; });
    if (seen_.contains(event->id)) return;
    if (seen_.size() >= kMaxSeen) return;
    seen_.emplace(event->id, now + kSeenLifetimeMs);
    onEvent_(*event);
}

void SyncClient::stopTimers() {
    retryTimer_.reset();
    handshakeTimer_.reset();
    pingTimer_.reset();
    steadyTimer_.reset();
}

// Hands the socket over to itself: it leaves on its own (a close frame, a bounded wait) and then
// deletes itself. No event of it reaches this client any more.
void SyncClient::release(std::unique_ptr<RelaySocket> owned) {
    if (!owned) return;
    RelaySocket* socket = owned.release();
    QObject::disconnect(socket, nullptr, this, nullptr);
    ++leaving_;
    QObject::connect(socket, &QObject::destroyed, this, [this] {
        if (--leaving_ == 0 && disposed_) emit left();
    });
    socket->letGo();
}

void SyncClient::setStatus(QString status) {
    status_ = std::move(status);
}

void SyncClient::notify() {
    if (!disposed_) emit changed();
}

}  // namespace bexel
