#pragma once

// The relay's protocol core: groups, joins, presence and beat fan-out. No sockets here: a
// connection is a Peer, so tests and the fuzz target drive the hub directly.

#include "model/event.h"
#include "model/wire.h"
#include "relay/clock.h"
#include "relay/metrics.h"
#include "relay/token_bucket.h"

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace bexel::relay {

using SharedText = std::shared_ptr<const std::string>;

// Why the relay ends a connection; the transport maps each to a WebSocket close code.
enum class CloseReason {
    joinExpected,  // the first message was not a valid join
    joinTimeout,   // no join in time
    groupFull,     // the group has its maximum of devices
    replaced,      // the same device joined again on a newer connection
    badFrame,      // binary frame or a text over the limit
    slowReader,    // its outgoing queue overflowed
    shuttingDown,
};

// A connection as the hub sees it. Both calls may come from any thread and must not block or
// call back into the hub: they only queue work on the connection's own executor.
class Peer : public std::enable_shared_from_this<Peer> {
  public:
    virtual ~Peer() = default;
    virtual void deliver(SharedText text) = 0;
    virtual void close(CloseReason reason) = 0;
};

struct Limits {
    double beatsPerSecond = 10;
    double beatBurst = 20;
    std::size_t devicesPerGroup = 32;
};

// All groups. Thread-safe; groups are spread over shards so unrelated groups rarely contend.
// Messages to a group's members are queued while its shard is locked, so every member sees
// joined, presence and beats in the order the hub decided them.
class Hub {
  public:
    Hub(const Limits& limits, const Clock& clock, Metrics& metrics);

    enum class JoinResult { joined, groupFull };

    // Enters `peer` into the group as `device`, replacing (and closing) an older connection of
    // the same device. Sends joined to the peer and presence to the others when the device count
    // changed.
    JoinResult join(const std::shared_ptr<Peer>& peer, const Join& join);

    // Removes the peer when it is still the group's connection for that device.
    void leave(const Peer& peer, const Join& membership);

    // Sends the beat, stamped with the relay's clock, to every other device of the group. A
    // sender that is no longer the device's current connection is not forwarded.
    void forward(const Peer& sender, const Join& membership, const BexelEvent& beat);

    const Limits& limits() const { return limits_; }
    const Clock& clock() const { return clock_; }
    Metrics& metrics() { return metrics_; }

  private:
    struct Member {
        std::string device;
        std::shared_ptr<Peer> peer;
    };
    using Group = std::vector<Member>;
    struct Shard {
        std::mutex mutex;
        std::unordered_map<std::string, Group> groups;
    };
    static constexpr std::size_t kShards = 64;

    Shard& shardOf(const std::string& group);
    void sendPresence(const Group& group, const Peer* except);

    Limits limits_;
    const Clock& clock_;
    Metrics& metrics_;
    std::array<Shard, kShards> shards_;
};

// The protocol state of one connection: waits for the join, then takes beats. Not thread-safe:
// the transport calls it from the connection's own executor only.
class MessageHandler {
  public:
    // `self` must be owned by a shared_ptr by the time the first message arrives.
    MessageHandler(Hub& hub, Peer& self);

    enum class Outcome { keepOpen, close };
    struct Verdict {
        Outcome outcome = Outcome::keepOpen;
        CloseReason reason = CloseReason::joinExpected;
    };

    // One text message as received (already known to be a text frame within the size limit).
    Verdict onText(std::string_view text);

    // For a transport that serves the members of a group together: a stable number for the
    // group that `text`, a connection's first message, would join; nothing when it is no join.
    static std::optional<std::size_t> groupKey(std::string_view text);

    // The connection has ended; leaves the group. Safe to call more than once.
    void onClosed();

    bool joined() const { return membership_.has_value(); }
    // The joined group's log tag, empty before the join.
    const std::string& groupTag() const { return groupTag_; }

  private:
    void onBeat(const boost::json::object& message);

    Hub& hub_;
    Peer& self_;
    std::optional<Join> membership_;
    std::string groupTag_;
    TokenBucket beats_;
};

}  // namespace bexel::relay
