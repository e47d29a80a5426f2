#pragma once

// The cluster over Redis: pub/sub for beats and presence notes, Lua scripts for presence with
// expiring entries. Two connections: one for scripts and publishing, one for subscriptions. While
// Redis is out of reach the node serves its own members alone and reconnects with back-off; once
// back it subscribes and registers its members again.

#include "relay/clock.h"
#include "relay/cluster/broker.h"
#include "relay/cluster/redis_address.h"
#include "relay/cluster/redis_connection.h"
#include "relay/metrics.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>

#include <atomic>
#include <chrono>
#include <memory>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

namespace bexel::relay::cluster {

struct RedisBrokerOptions {
    RedisAddress address;
    // A presence entry lives this long unless its node refreshes it, which it does three times
    // as often (spread over that time, a part of the groups at each tick). A node that dies
    // silently leaves the others' counts within ttl + ttl / 3.
    std::chrono::milliseconds presenceTtl{10000};
    std::size_t devicesPerGroup = 32;
    // Longest wait for a reply, a claim or a heartbeat before Redis counts as out of reach.
    std::chrono::milliseconds replyTimeout{3000};
};

class RedisBroker final : public Broker {
  public:
    // Heartbeats carry `clock`'s wall clock, the one the hub stamps beats with.
    RedisBroker(boost::asio::io_context& io, RedisBrokerOptions options, BrokerListener& hub,
                Metrics& metrics, const Clock& clock);
    ~RedisBroker() override;

    // Connects, and reconnects whenever Redis is lost, for as long as the io_context runs.
    void start();
    // Nothing left to send to Redis: a stopping node has told the cluster its members left.
    bool idle() const { return queued_.load() == 0 && quiet_.load(); }
    const std::string& node() const { return node_; }

    bool connected() const override { return connected_.load(); }
    void openGroup(const std::string& group) override;
    void closeGroup(const std::string& group) override;
    void join(const std::string& group, const Registration& registration) override;
    void leave(const std::string& group, const Registration& registration) override;
    void publish(const std::string& group, SharedText beat) override;

  private:
    using Steady = std::chrono::steady_clock;
    enum class Phase {
        down,        // waiting to reconnect
        connecting,  // both connections opening
        syncing,     // loading scripts, subscribing, then registering the members
        up,
    };
    struct Channel {
        bool wanted = true;                // a member of the group is here
        int inFlight = 0;                  // SUBSCRIBE and UNSUBSCRIBE not yet confirmed
        std::vector<Registration> claims;  // joins waiting for the subscription
        bool live() const { return wanted && inFlight == 0; }
    };
    // Another node's clock as its latest heartbeat showed it.
    struct OtherNode {
        std::int64_t offsetMs = 0;  // its clock minus this node's, the delivery time included
        bool apart = false;         // reported as too far from this node's clock
        Steady::time_point heard;
    };
    struct PendingClaim {
        std::string group;
        Steady::time_point deadline;
    };

    template <typename Work>
    void onStrand(Work work);
    void connect();
    void onConnected();
    void onSynced();
    void fail(const std::string& reason);
    void tick();
    // Registers the members of one part of the groups again (all of them: part 0 of 1).
    void refresh(bool announce, std::size_t part, std::size_t parts);
    void subscribe(const std::string& group, Channel& channel);
    void settle(const std::string& group);
    void sendClaim(const std::string& group, const Registration& registration);
    void onPushed(const redisReply& reply);
    void onMessage(std::string_view channel, std::string_view payload);
    void onHeartbeat(std::string_view node, std::int64_t epochMs);
    // Forgets nodes no longer heard and updates the clock figures.
    void reviewClocks();
    bool evaluate(const std::string& sha, const std::string& group, std::vector<std::string> args,
                  RedisConnection::ReplyHandler handler);
    void updateIdle();

    RedisBrokerOptions options_;
    BrokerListener& hub_;
    Metrics& metrics_;
    const Clock& clock_;
    RedisConnection::Strand strand_;
    boost::asio::steady_timer timer_;
    std::string node_;
    std::string claimSha_, leaveSha_, refreshSha_;

    // Everything below the atomics belongs to the strand.
    std::atomic<bool> connected_{false};
    std::atomic<int> queued_{0};     // work posted to the strand and not yet run
    std::atomic<bool> quiet_{true};  // no command waiting for its reply
    Phase phase_ = Phase::down;
    bool outageLogged_ = false;
    std::shared_ptr<RedisConnection> commands_, subscriber_;
    int opened_ = 0;       // connections of this attempt that are connected
    int unsettled_ = 0;    // channels with subscriptions in flight
    int syncReplies_ = 0;  // script loads and the node channel still unconfirmed while syncing
    Steady::time_point phaseSince_;
    Steady::time_point nextAttempt_;
    std::size_t refreshParts_ = 1;  // a tick refreshes one part, so each group every ttl / 3
    std::size_t nextPart_ = 0;
    std::optional<Steady::time_point> heartbeatSent_;
    unsigned attempt_ = 0;
    std::minstd_rand jitter_;
    std::unordered_map<std::string, Channel> channels_;
    std::unordered_map<std::uint64_t, PendingClaim> pendingClaims_;
    std::unordered_map<std::string, OtherNode> otherNodes_;
};

}  // namespace bexel::relay::cluster
