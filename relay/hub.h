#pragma once

// The relay's protocol core: groups, joins, presence and beat fan-out. No sockets here: a
// connection is a Peer, so tests and the fuzz target drive the hub directly. In a cluster a
// Broker links the hub to the other nodes; without one it serves this node alone.

#include "protocol/model/event.h"
#include "protocol/model/wire.h"
#include "relay/budget/address_key.h"
#include "relay/budget/forwarding_budget.h"
#include "relay/budget/token_bucket.h"
#include "relay/clock.h"
#include "relay/cluster/broker.h"
#include "relay/metrics.h"
#include "relay/shared_text.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace bexel::relay {

// Why the relay ends a connection; the transport maps each to a WebSocket close code.
enum class CloseReason {
    joinExpected,  // the first message was not a valid join
    joinTimeout,   // no join in time
    groupFull,     // the group has its maximum of devices
    replaced,      // the same device joined again on a newer connection
    badFrame,      // binary frame or a text over the limit
    slowReader,    // its outgoing queue overflowed
    overBudget,    // it kept sending more messages than its budget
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
    ForwardingLimits forwarding;

    bool operator==(const Limits&) const = default;
};

// A connection's place in a group.
struct Membership {
    std::string group;  // the group key (see group_key.h)
    std::string device;
    std::uint64_t connection = 0;  // unique on this node
};

// All groups. Thread-safe; groups are spread over shards so unrelated groups rarely contend.
// Messages to a group's members are queued while its shard is locked, so every member sees
// joined, presence and beats in the order the hub decided them.
class Hub final : public cluster::BrokerListener {
  public:
    Hub(const Limits& limits, const Clock& clock, Metrics& metrics);

    // Joins this node to a cluster; before the first join.
    void attach(cluster::Broker& broker) { broker_ = &broker; }

    // Enters `peer` into the group as `device`, replacing (and closing) an older connection of
    // the same device. Sends joined to the peer and presence to the others when the device count
    // changed; in a connected cluster joined waits for the cluster's count. Nothing when the group
    // is full.
    std::optional<Membership> join(const std::shared_ptr<Peer>& peer, const Join& join);

    // Removes the connection when it is still the group's connection for that device.
    void leave(const Membership& membership);

    // Sends the beat, stamped with the relay's clock, to every other device of the group. A
    // sender that is no longer the device's current connection is not forwarded, nor a beat over
    // the group's or the source address's forwarding budget.
    void forward(const Membership& sender, const BexelEvent& beat, const AddressKey& source = {});

    const Limits& limits() const { return limits_; }
    const Clock& clock() const { return clock_; }
    Metrics& metrics() { return metrics_; }

    // cluster::BrokerListener
    void onRemoteBeat(const std::string& group, const SharedText& beat) override;
    void onNote(const std::string& group, const cluster::Note& note) override;
    void onJoinRefused(const std::string& group, std::uint64_t connection) override;
    void onReplaced(const std::string& group, std::uint64_t connection) override;
    void onClusterLost() override;
    std::vector<cluster::GroupRegistrations> registrations(std::size_t part,
                                                           std::size_t parts) override;

  private:
    static constexpr std::int64_t kNotAnswered = -1;
    struct Member {
        std::string device;
        std::shared_ptr<Peer> peer;
        std::uint64_t connection;
        std::int64_t told;  // the count of other devices it last heard, or kNotAnswered
    };
    struct Group {
        std::vector<Member> members;
        std::optional<int> clusterDevices;  // as the cluster last counted them
    };
    struct Shard {
        std::mutex mutex;
        std::unordered_map<std::string, Group> groups;
    };
    static constexpr std::size_t kShards = 64;

    Shard& shardOf(const std::string& group);
    // Devices of the group: the cluster's count when there is one, else this node's.
    static std::int64_t devices(const Group& group);
    void answer(Member& member, std::int64_t others);
    // Presence to every answered member whose last count differs.
    static void tellCount(Group& group, std::int64_t others);
    void drop(Shard& shard, std::unordered_map<std::string, Group>::iterator place,
              std::vector<Member>::iterator member, CloseReason reason);
    // Closes the connection for `reason` when `chosen` picks it.
    template <typename Chosen>
    void dropWhere(const std::string& group, Chosen chosen, CloseReason reason);

    Limits limits_;
    const Clock& clock_;
    Metrics& metrics_;
    cluster::Broker* broker_ = nullptr;
    std::atomic<std::uint64_t> nextConnection_{1};
    ForwardingBudget budget_;
    std::array<Shard, kShards> shards_;
};

// The protocol state of one connection: waits for the join, then takes beats. Not thread-safe:
// the transport calls it from the connection's own executor only.
class MessageHandler {
  public:
    // `self` must be owned by a shared_ptr by the time the first message arrives; `source` is
    // the address its beats are charged to.
    MessageHandler(Hub& hub, Peer& self, const AddressKey& source = {});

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
    std::string groupTag() const;

  private:
    void onBeat(const boost::json::object& message);

    Hub& hub_;
    Peer& self_;
    AddressKey source_;
    std::optional<Membership> membership_;
    TokenBucket beats_;
};

}  // namespace bexel::relay
