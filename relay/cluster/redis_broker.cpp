/*
 * Implements Broker over two Redis connections, one for commands and one for pub/sub, both created
 * on a strand that owns all of the broker's state; public calls only post work there through
 * onStrand. A phase machine moves from down to connecting to syncing to up. Once both connections
 * open, it loads the three presence scripts and subscribes the nodes channel and every wanted
 * group channel, and it counts as synced only when all those replies and confirmations are back. A
 * 50 ms tick does several jobs: it reconnects with backoff, fails on a late reply, a silent
 * heartbeat or a claim that never returns, and refreshes presence one slice of the groups at a
 * time. Joins go through a claim script whose note comes back on the group channel, and heartbeats
 * on the nodes channel measure the clock offsets of the other nodes.
 */
#include "relay/cluster/redis_broker.h"

#include "protocol/model/wire.h"
#include "relay/cluster/messages.h"
#include "relay/cluster/scripts.h"
#include "relay/log.h"

#include <hiredis/hiredis.h>

#include <boost/asio/bind_executor.hpp>
#include <boost/asio/post.hpp>
#include <boost/uuid/random_generator.hpp>
#include <boost/uuid/uuid_io.hpp>

#include <openssl/evp.h>

#include <algorithm>
#include <cstdio>

namespace bexel::relay::cluster {

namespace net = boost::asio;
using namespace std::chrono_literals;

namespace {

constexpr auto kTick = 50ms;
constexpr auto kFirstRetry = 100ms;
constexpr auto kLongestRetry = 5s;
// Beats waiting for Redis beyond this are not published: a stalled Redis must not grow the
// node's memory without bound.
constexpr std::size_t kMaxBacklog = 10000;
// Apps drop a beat whose stamp is more than 10 s from their clock; nodes this far apart are
// reported long before that, and a node back within half of it agrees again.
constexpr std::int64_t kClockToleranceMs = 1000;
// Offsets are kept within a year's milliseconds either way, so their distances never overflow.
constexpr __int128 kMaxMs = 366LL * 24 * 3600 * 1000;

// Redis names a loaded script by the SHA-1 of its text.
std::string sha1Hex(const std::string& text) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(text.data(), text.size(), digest, &length, EVP_sha1(), nullptr);
    static constexpr char hex[] = "0123456789abcdef";
    std::string out;
    for (unsigned int i = 0; i < length; ++i) {
        out += hex[digest[i] >> 4];
        out += hex[digest[i] & 15];
    }
    return out;
}

// The SHA-1 is taken over the same prelude-plus-body text that SCRIPT LOAD sends, so the EVALSHA
// names match what Redis loaded.
std::string script(const char* body) {
    return std::string(scripts::kPrelude) + body;
}

// The view points into the hiredis reply and is valid only while that reply is.
std::string_view text(const redisReply& reply) {
    return std::string_view(reply.str, reply.len);
}

bool isError(const redisReply* reply) {
    return reply && reply->type == REDIS_REPLY_ERROR;
}

}  // namespace

RedisBroker::RedisBroker(net::io_context& io, RedisBrokerOptions options, BrokerListener& hub,
                         Metrics& metrics, const Clock& clock)
    : options_(std::move(options)),
      hub_(hub),
      metrics_(metrics),
      clock_(clock),
      strand_(net::make_strand(io)),
      timer_(strand_),
      node_(boost::uuids::to_string(boost::uuids::random_generator()())),
      claimSha_(sha1Hex(script(scripts::kClaim))),
      leaveSha_(sha1Hex(script(scripts::kLeave))),
      refreshSha_(sha1Hex(script(scripts::kRefresh))),
      jitter_(std::random_device{}()) {
    // One part per tick over a third of the ttl, so every group is refreshed once each ttl / 3. A
    // 30000 ms ttl gives 10000 / 50 = 200 parts; a very short ttl still gives one.
    refreshParts_ = std::max<std::size_t>(1, (options_.presenceTtl / 3) / kTick);
    metrics_.clustered = true;
    metrics_.clusterDegraded = 1;  // until the first connection is synced
}

RedisBroker::~RedisBroker() {
    // The I/O threads have stopped: close here, while the io_context still exists.
    if (commands_) commands_->close();
    if (subscriber_) subscriber_->close();
}

template <typename Work>
void RedisBroker::onStrand(Work work) {
    // The count rises before the post and falls only after updateIdle, so it is never lower than
    // the work still to run.
    queued_.fetch_add(1);
    net::post(strand_, [this, work = std::move(work)]() mutable {
        work();
        updateIdle();
        queued_.fetch_sub(1);
    });
}

void RedisBroker::start() {
    onStrand([this] {
        logLine("cluster node " + node_ + ", redis at " + options_.address.describe());
        connect();
        tick();
    });
}

void RedisBroker::updateIdle() {
    // Quiet when not talking to Redis at all, or when no command awaits a reply.
    const bool talking = phase_ == Phase::syncing || phase_ == Phase::up;
    quiet_ = !talking || !commands_ || !commands_->oldestPending();
}

void RedisBroker::connect() {
    phase_ = Phase::connecting;
    phaseSince_ = Steady::now();
    opened_ = 0;
    // Both connections must open before the sync starts. A failure of either one fails the broker,
    // and only the subscriber's pushes are read.
    const auto opened = [this] {
        if (++opened_ == 2) onConnected();
    };
    const auto lost = [this](const std::string& error) { fail(error); };
    commands_ = RedisConnection::create(strand_, {opened, lost, [](const redisReply&) {}});
    subscriber_ = RedisConnection::create(
        strand_, {opened, lost, [this](const redisReply& reply) { onPushed(reply); }});
    commands_->open(options_.address);
    subscriber_->open(options_.address);
}

void RedisBroker::onConnected() {
    phase_ = Phase::syncing;
    phaseSince_ = Steady::now();
    // Scripts first: the commands that use them queue behind on the same connection.
    syncReplies_ = 4;
    // syncReplies_ counts three script loads plus the confirmation of the nodes channel's
    // subscription, which onPushed counts down.
    for (const char* body : {scripts::kClaim, scripts::kLeave, scripts::kRefresh}) {
        commands_->command({"SCRIPT", "LOAD", script(body)}, [this](const redisReply* reply) {
            // A null reply does not count toward the sync.
            if (!reply) return;
            if (reply->type != REDIS_REPLY_STRING) return fail("cannot load the presence scripts");
            if (--syncReplies_ == 0 && unsettled_ == 0) onSynced();
        });
    }
    subscriber_->subscribe(std::string(nodesChannel()));
    // Confirmations from before the reconnect will not come. Each kept group therefore starts
    // again with one subscription in flight and one count in unsettled_.
    unsettled_ = 0;
    for (auto& [group, channel] : channels_) {
        channel.inFlight = 0;
        subscribe(group, channel);
    }
}

void RedisBroker::onSynced() {
    phase_ = Phase::up;
    // The next outage's backoff starts again from kFirstRetry.
    attempt_ = 0;
    metrics_.clusterDegraded = 0;
    metrics_.clusterConnects.fetch_add(1, std::memory_order_relaxed);
    if (outageLogged_) logLine("redis reachable again: cluster delivery and presence resumed");
    outageLogged_ = false;
    // Counts are the cluster's again: every group hears its count, then joins wait for theirs.
    refresh(true, 0, 1);
    connected_ = true;
}

void RedisBroker::fail(const std::string& reason) {
    // Several reports of one outage close, log and notify the hub only once.
    if (phase_ == Phase::down) return;
    if (commands_) commands_->close();
    if (subscriber_) subscriber_->close();
    commands_.reset();
    subscriber_.reset();
    phase_ = Phase::down;
    connected_ = false;
    heartbeatSent_.reset();
    // Claims waiting for notes are dropped, since the closed subscription will not bring them.
    pendingClaims_.clear();
    unsettled_ = syncReplies_ = 0;
    // Groups being closed are forgotten; wanted ones stay, to be subscribed again on reconnect.
    std::erase_if(channels_, [](const auto& entry) { return !entry.second.wanted; });
    for (auto& [group, channel] : channels_) {
        channel.inFlight = 0;
        channel.claims.clear();  // answered locally now; registered again once back
    }
    metrics_.clusterDegraded = 1;
    if (!outageLogged_) {
        logLine("redis unavailable (" + reason +
                "): serving this node's members only, reconnecting");
        outageLogged_ = true;
    }
    hub_.onClusterLost();
    // Doubles from 100 ms with the exponent capped at 6, then caps at 5 s: 100, 200, 400, 800,
    // 1600, 3200 ms, then 5 s. Up to 24% jitter is added, so 400 ms becomes 400 to 496 ms.
    const auto backoff =
        std::min<Steady::duration>(kLongestRetry, kFirstRetry * (1u << std::min(attempt_, 6u)));
    ++attempt_;
    nextAttempt_ = Steady::now() + backoff + backoff * (jitter_() % 25) / 100;
}

void RedisBroker::tick() {
    const auto now = Steady::now();
    const auto late = [&](Steady::time_point since) { return now - since > options_.replyTimeout; };
    if (phase_ == Phase::down && now >= nextAttempt_) connect();
    // A connect or sync that takes longer than replyTimeout is retried from scratch.
    if ((phase_ == Phase::connecting || phase_ == Phase::syncing) && late(phaseSince_)) {
        fail("no connection within " + std::to_string(options_.replyTimeout.count()) + " ms");
    }
    if (phase_ == Phase::syncing || phase_ == Phase::up) {
        const auto oldest = commands_->oldestPending();
        if (oldest && late(*oldest)) {
            fail("no reply within " + std::to_string(options_.replyTimeout.count()) + " ms");
        } else if (heartbeatSent_ && late(*heartbeatSent_)) {
            fail("subscription silent");
        } else if (std::any_of(pendingClaims_.begin(), pendingClaims_.end(),
                               [&](const auto& entry) { return now > entry.second.deadline; })) {
            fail("a join's claim did not come back");
        }
    }
    // Also runs on every tick, so silent nodes age out of the metrics even when no heartbeat
    // arrives.
    reviewClocks();
    if (phase_ == Phase::up) {
        // A part at a time: all groups at once would hold back the beats queued behind them.
        refresh(false, nextPart_, refreshParts_);
        // Round robin: with 200 parts and a 50 ms tick, each part comes round again every 10 s.
        nextPart_ = (nextPart_ + 1) % refreshParts_;
    }
    updateIdle();
    timer_.expires_after(kTick);
    // The timer re-arms itself each tick; an aborted wait ends the loop.
    timer_.async_wait([this](const boost::system::error_code& error) {
        if (!error) tick();
    });
}

bool RedisBroker::evaluate(const std::string& sha, const std::string& group,
                           std::vector<std::string> args, RedisConnection::ReplyHandler handler) {
    // Two keys, devices and owners, then the ARGV values: the group channel, the ttl in ms, and
    // the script's own arguments.
    std::vector<std::string> command = {"EVALSHA",
                                        sha,
                                        "2",
                                        devicesKey(group),
                                        ownersKey(group),
                                        groupChannel(group),
                                        std::to_string(options_.presenceTtl.count())};
    command.insert(command.end(), std::make_move_iterator(args.begin()),
                   std::make_move_iterator(args.end()));
    return commands_->command(command, std::move(handler));
}

void RedisBroker::refresh(bool announce, std::size_t part, std::size_t parts) {
    for (GroupRegistrations& entry : hub_.registrations(part, parts)) {
        // The first argument tells the script whether to announce the count; device and owner
        // pairs follow.
        std::vector<std::string> args = {announce ? "1" : "0"};
        for (const Registration& registration : entry.devices) {
            args.push_back(registration.device);
            args.push_back(ownerOf(node_, registration.connection));
        }
        // entry is copied into the handler so the devices in the reply can be mapped back to this
        // node's connections.
        evaluate(refreshSha_, entry.group, std::move(args), [this, entry](const redisReply* reply) {
            if (isError(reply)) return fail(std::string("refresh: ") + reply->str);
            // Non-array replies, including a null one, report nothing.
            if (!reply || reply->type != REDIS_REPLY_ARRAY) return;
            // Devices that joined again elsewhere while this node could not tell.
            for (std::size_t i = 0; i < reply->elements; ++i) {
                const std::string_view device = text(*reply->element[i]);
                for (const Registration& registration : entry.devices) {
                    if (registration.device == device) {
                        hub_.onReplaced(entry.group, registration.connection);
                    }
                }
            }
        });
    }
    // The heartbeat rides on part 0, and only after the previous one has come back. So at most one
    // is out at a time, and one goes per full refresh round.
    if (part == 0 && !heartbeatSent_) {
        heartbeatSent_ = Steady::now();
        commands_->command(
            {"PUBLISH", std::string(nodesChannel()), encodeHeartbeat(node_, clock_.epochMs())},
            [](const redisReply*) {});
    }
}

void RedisBroker::subscribe(const std::string& group, Channel& channel) {
    // inFlight counts subscribe and unsubscribe requests not yet confirmed. A group counts once in
    // unsettled_, however many requests it has.
    if (channel.inFlight++ == 0) ++unsettled_;
    subscriber_->subscribe(groupChannel(group));
}

void RedisBroker::settle(const std::string& group) {
    const auto place = channels_.find(group);
    // Confirmations for groups already forgotten or already settled, as after a reconnect's reset,
    // are ignored.
    if (place == channels_.end() || place->second.inFlight == 0) return;
    Channel& channel = place->second;
    if (--channel.inFlight > 0) return;
    --unsettled_;
    // On the last confirmation, a closed group is forgotten and an open one sends the claims it
    // held back. So no claim's note can be published before this node listens to the channel.
    if (!channel.wanted) {
        channels_.erase(place);
    } else {
        for (const Registration& registration : std::exchange(channel.claims, {})) {
            sendClaim(group, registration);
        }
    }
    // The last group to settle during a sync may complete it.
    if (phase_ == Phase::syncing && syncReplies_ == 0 && unsettled_ == 0) onSynced();
}

void RedisBroker::sendClaim(const std::string& group, const Registration& registration) {
    // A second claim from the same connection replaces the first one's entry and deadline.
    pendingClaims_[registration.connection] = {group, Steady::now() + options_.replyTimeout};
    const std::uint64_t connection = registration.connection;
    evaluate(
        claimSha_, group,
        {std::to_string(options_.devicesPerGroup), registration.device, ownerOf(node_, connection)},
        [this, group, connection](const redisReply* reply) {
            if (isError(reply)) return fail(std::string("join: ") + reply->str);
            // A negative integer refuses the join. Any other non-error reply leaves the claim
            // waiting for its note.
            if (reply && reply->type == REDIS_REPLY_INTEGER && reply->integer < 0) {
                pendingClaims_.erase(connection);
                hub_.onJoinRefused(group, connection);
            }
        });
}

void RedisBroker::onPushed(const redisReply& reply) {
    // Pushes have the form [kind, channel, payload]; anything shorter, or not made of strings, is
    // skipped.
    if (reply.type != REDIS_REPLY_ARRAY || reply.elements < 3) return;
    const redisReply& kind = *reply.element[0];
    const redisReply& channel = *reply.element[1];
    if (kind.type != REDIS_REPLY_STRING || channel.type != REDIS_REPLY_STRING) return;
    if (text(kind) == "message") {
        if (reply.element[2]->type == REDIS_REPLY_STRING) {
            onMessage(text(channel), text(*reply.element[2]));
        }
        return;
    }
    // Unsubscribe confirmations settle a group too; this is how closeGroup's request completes.
    const bool confirmation = text(kind) == "subscribe" || text(kind) == "unsubscribe";
    if (!confirmation) return;
    if (text(channel) == nodesChannel()) {
        // The nodes channel's confirmation is the fourth sync reply.
        if (phase_ == Phase::syncing && --syncReplies_ == 0 && unsettled_ == 0) onSynced();
    } else if (const auto key = keyOfChannel(text(channel))) {
        settle(std::string(*key));
    }
}

void RedisBroker::onMessage(std::string_view channel, std::string_view payload) {
    if (channel == nodesChannel()) {
        if (const auto heartbeat = parseHeartbeat(payload)) {
            onHeartbeat(heartbeat->node, heartbeat->epochMs);
        }
        return;
    }
    const auto key = keyOfChannel(channel);
    if (!key) return;
    const std::string group(*key);
    auto message = parseChannelMessage(payload, node_);
    // Oversized texts are dropped as well, before any copy is made.
    if (const auto* beat = std::get_if<BeatMessage>(&message)) {
        // The accepting node delivered it to its own members already.
        if (beat->origin == node_ || beat->text.size() > kMaxMessageLength) return;
        metrics_.beatsFromCluster.fetch_add(1, std::memory_order_relaxed);
        // Copied, since the view points into the reply.
        hub_.onRemoteBeat(group, std::make_shared<const std::string>(beat->text));
    } else if (auto* note = std::get_if<Note>(&message)) {
        // A note that names a connection on this node ends that claim's wait before the hub sees
        // the note.
        if (note->claim && note->claim->here) pendingClaims_.erase(*note->claim->here);
        hub_.onNote(group, *note);
    }
}

void RedisBroker::onHeartbeat(std::string_view node, std::int64_t epochMs) {
    // This node's own heartbeat has echoed back, which shows the subscription is alive.
    if (node == node_) {
        heartbeatSent_.reset();
        return;
    }
    // 128 bits: another node's stamp may be anything.
    const __int128 offset = static_cast<__int128>(epochMs) - clock_.epochMs();
    const std::int64_t offsetMs =
        static_cast<std::int64_t>(std::clamp<__int128>(offset, -kMaxMs, kMaxMs));
    OtherNode& other = otherNodes_[std::string(node)];
    other.offsetMs = offsetMs;
    other.heard = Steady::now();
    // After the clamp, negating the offset cannot overflow.
    const std::int64_t distance = offsetMs < 0 ? -offsetMs : offsetMs;
    // A node is reported apart above 1000 ms and counts as together again only at 500 ms or less.
    // Offsets of 1200, 800 and 400 ms give apart, still apart, and agreed, so an offset hovering
    // near 1 s does not log on every heartbeat.
    if (!other.apart && distance > kClockToleranceMs) {
        other.apart = true;
        char seconds[32];
        std::snprintf(seconds, sizeof seconds, "%.1f", static_cast<double>(distance) / 1000);
        logLine("clock of cluster node " + std::string(node) + " is " + seconds + " s " +
                (offsetMs > 0 ? "ahead of" : "behind") +
                " this node's: apps drop the beats that cross between the two; keep the nodes' "
                "clocks synchronised (NTP)");
    } else if (other.apart && distance <= kClockToleranceMs / 2) {
        other.apart = false;
        logLine("clock of cluster node " + std::string(node) + " agrees with this node's again");
    }
    reviewClocks();
}

void RedisBroker::reviewClocks() {
    // Heartbeats come every ttl / 3; a node silent for two ttl has stopped.
    const auto now = Steady::now();
    std::erase_if(otherNodes_, [&](const auto& entry) {
        return now - entry.second.heard > 2 * options_.presenceTtl;
    });
    // The widest absolute offset and the number of nodes apart, among the nodes still heard; both
    // are zero when there are none.
    std::int64_t widest = 0;
    std::int64_t apart = 0;
    for (const auto& [node, other] : otherNodes_) {
        widest = std::max(widest, other.offsetMs < 0 ? -other.offsetMs : other.offsetMs);
        if (other.apart) ++apart;
    }
    metrics_.clusterClockSkewMs.store(widest, std::memory_order_relaxed);
    metrics_.clusterNodesApart.store(apart, std::memory_order_relaxed);
}

void RedisBroker::openGroup(const std::string& group) {
    onStrand([this, group] {
        auto [place, created] = channels_.try_emplace(group);
        Channel& channel = place->second;
        // An open group is left as it is. A group being closed becomes wanted again, and its
        // second request in flight makes settle wait for both confirmations.
        if (!created && channel.wanted) return;
        channel.wanted = true;
        // While down or connecting, onConnected subscribes the group later.
        if (phase_ == Phase::syncing || phase_ == Phase::up) subscribe(group, channel);
    });
}

void RedisBroker::closeGroup(const std::string& group) {
    onStrand([this, group] {
        const auto place = channels_.find(group);
        if (place == channels_.end()) return;
        Channel& channel = place->second;
        channel.wanted = false;
        // Claims held back for the subscription are dropped.
        channel.claims.clear();
        // Its notes will not come any more.
        std::erase_if(pendingClaims_,
                      [&](const auto& entry) { return entry.second.group == group; });
        // With no live subscriber there is nothing to unsubscribe, so the group is forgotten at
        // once.
        if (phase_ != Phase::syncing && phase_ != Phase::up) {
            channels_.erase(place);
            return;
        }
        // The unsubscribe counts as in flight; settle forgets the group when its confirmation
        // arrives.
        if (channel.inFlight++ == 0) ++unsettled_;
        subscriber_->unsubscribe(groupChannel(group));
    });
}

void RedisBroker::join(const std::string& group, const Registration& registration) {
    onStrand([this, group, registration] {
        // Before the sync, the members are registered all together.
        if (phase_ != Phase::syncing && phase_ != Phase::up) return;
        const auto place = channels_.find(group);
        if (place == channels_.end()) return;
        if (place->second.live()) {
            sendClaim(group, registration);
        } else {
            // The claim waits in claims until settle sends it.
            place->second.claims.push_back(registration);
        }
    });
}

void RedisBroker::leave(const std::string& group, const Registration& registration) {
    onStrand([this, group, registration] {
        // Whatever the phase, the connection's waiting claims are removed, so none is sent for a
        // connection that has left.
        pendingClaims_.erase(registration.connection);
        if (const auto place = channels_.find(group); place != channels_.end()) {
            std::erase_if(place->second.claims, [&](const Registration& waiting) {
                return waiting.connection == registration.connection;
            });
        }
        // While down, no leave is sent; the refresh after reconnecting sends only the members the
        // hub still lists.
        if (phase_ != Phase::syncing && phase_ != Phase::up) return;
        evaluate(leaveSha_, group, {registration.device, ownerOf(node_, registration.connection)},
                 [this](const redisReply* reply) {
                     if (isError(reply)) fail(std::string("leave: ") + reply->str);
                 });
    });
}

void RedisBroker::publish(const std::string& group, SharedText beat) {
    onStrand([this, group, beat = std::move(beat)] {
        const bool talking = phase_ == Phase::syncing || phase_ == Phase::up;
        // While down, or once kMaxBacklog commands are waiting, beats are counted as unpublished
        // instead of queued.
        const auto backlog = talking ? commands_->backlog() : 0;
        if (!talking || backlog >= kMaxBacklog) {
            metrics_.beatsUnpublished.fetch_add(1, std::memory_order_relaxed);
            return;
        }
        // Published as "b NODE TEXT"; the reply is not read.
        commands_->command({"PUBLISH", groupChannel(group), encodeBeatMessage(node_, *beat)},
                           [](const redisReply*) {});
        metrics_.beatsPublished.fetch_add(1, std::memory_order_relaxed);
    });
}

}  // namespace bexel::relay::cluster
