/*
 * Keeps groups in 64 shards, each guarded by its own mutex and picked by hashing the group key;
 * every group operation locks only its shard, while onClusterLost and registrations walk all
 * shards in turn. MessageHandler turns a connection's first text into Hub::join, later valid,
 * rate-limited beats into Hub::forward, and its end into Hub::leave. An attached broker mirrors
 * joins and leaves, and its callbacks bring back cluster counts, refusals and replacements. A
 * member's told field gates delivery: unanswered members get neither presence nor beats.
 */
#include "relay/hub.h"

#include "relay/group_key.h"
#include "relay/log.h"

#include <boost/json/monotonic_resource.hpp>

#include <algorithm>
#include <functional>

namespace bexel::relay {

Hub::Hub(const Limits& limits, const Clock& clock, Metrics& metrics)
    : limits_(limits), clock_(clock), metrics_(metrics), budget_(limits.forwarding) {}

Hub::Shard& Hub::shardOf(const std::string& group) {
    // The same key always lands in the same shard, so one mutex orders all work on a group.
    return shards_[std::hash<std::string>{}(group) % kShards];
}

std::int64_t Hub::devices(const Group& group) {
    const auto here = static_cast<std::int64_t>(group.members.size());
    // The cluster's count may lag behind a join here, never below the devices answered here.
    const auto answered = std::count_if(group.members.begin(), group.members.end(),
                                        [](const Member& m) { return m.told != kNotAnswered; });
    // Example: the cluster last counted 2 but 3 members here were answered, so 3 is used; with no
    // cluster count, every member here counts, answered or not.
    return group.clusterDevices ? std::max<std::int64_t>(*group.clusterDevices, answered) : here;
}

void Hub::answer(Member& member, std::int64_t others) {
    // Set before delivering, so a tellCount right after with the same count skips this member
    // instead of also sending it presence.
    member.told = others;
    member.peer->deliver(
        std::make_shared<const std::string>(encodeJoined(clock_.epochMs(), clampPeers(others))));
}

void Hub::tellCount(Group& group, std::int64_t others) {
    // Everyone in the group sees the same count of other devices.
    SharedText text;
    for (Member& member : group.members) {
        // Unanswered members are skipped so presence never reaches a connection before its joined;
        // the shared text is built once, and only when someone needs it.
        if (member.told == kNotAnswered || member.told == others) continue;
        if (!text) text = std::make_shared<const std::string>(encodePresence(clampPeers(others)));
        member.told = others;
        member.peer->deliver(text);
    }
}

void Hub::drop(Shard& shard, std::unordered_map<std::string, Group>::iterator place,
               std::vector<Member>::iterator member, CloseReason reason) {
    // Moved out first: erasing the member releases its pointer, and the peer has to stay alive for
    // the close at the end, after the group's bookkeeping.
    const std::shared_ptr<Peer> peer = std::move(member->peer);
    place->second.members.erase(member);
    metrics_.members.fetch_sub(1, std::memory_order_relaxed);
    if (place->second.members.empty()) {
        // Called before the erase, which destroys the key place->first refers to; after the erase
        // the caller's place iterator is invalid.
        if (broker_) broker_->closeGroup(place->first);
        shard.groups.erase(place);
        metrics_.groups.fetch_sub(1, std::memory_order_relaxed);
    }
    peer->close(reason);
}

std::optional<Membership> Hub::join(const std::shared_ptr<Peer>& peer, const Join& join) {
    // Each join gets a fresh connection number from the atomic counter, so a later leave or
    // cluster callback can tell this connection from an older one of the same device.
    Membership membership{groupKey(join.group), join.device,
                          nextConnection_.fetch_add(1, std::memory_order_relaxed)};
    Shard& shard = shardOf(membership.group);
    std::lock_guard lock(shard.mutex);
    // A missing group is created empty here; a refused join erases it again below, so no empty
    // group remains.
    auto [place, created] = shard.groups.try_emplace(membership.group);
    Group& group = place->second;
    auto same = std::find_if(group.members.begin(), group.members.end(),
                             [&](const Member& m) { return m.device == join.device; });
    std::shared_ptr<Peer> replaced;
    // A rejoin of the same device takes over its slot: the count does not change, and told is
    // reset so the new connection gets its own joined.
    if (same != group.members.end()) {
        replaced = std::exchange(same->peer, peer);
        same->connection = membership.connection;
        same->told = kNotAnswered;
    } else {
        // The limit is checked only for a new device, so a rejoin is never refused for a full
        // group.
        if (group.members.size() >= limits_.devicesPerGroup) {
            if (created) shard.groups.erase(place);
            metrics_.joinsRefusedGroupFull.fetch_add(1, std::memory_order_relaxed);
            return std::nullopt;
        }
        group.members.push_back(Member{join.device, peer, membership.connection, kNotAnswered});
        same = group.members.end() - 1;
        metrics_.members.fetch_add(1, std::memory_order_relaxed);
        if (created) metrics_.groups.fetch_add(1, std::memory_order_relaxed);
    }
    if (replaced) {
        metrics_.closedReplaced.fetch_add(1, std::memory_order_relaxed);
        replaced->close(CloseReason::replaced);
    }
    // In a connected cluster the reply waits: onNote answers this connection when its own claim
    // returns. Without a broker, or while it is disconnected, the count is answered here at once.
    if (broker_) {
        if (created) broker_->openGroup(membership.group);
        broker_->join(membership.group, {membership.device, membership.connection});
        // The join's claim comes back with the cluster's count (onNote).
        if (broker_->connected()) return membership;
    }
    // Example: with no cluster count and two members here, the joiner hears 1 other device and the
    // other member, if answered, gets presence 1.
    const std::int64_t others = devices(group) - 1;
    answer(*same, others);
    tellCount(group, others);
    return membership;
}

void Hub::leave(const Membership& membership) {
    Shard& shard = shardOf(membership.group);
    std::lock_guard lock(shard.mutex);
    const auto place = shard.groups.find(membership.group);
    if (place == shard.groups.end()) return;
    Group& group = place->second;
    const auto member =
        std::find_if(group.members.begin(), group.members.end(),
                     [&](const Member& m) { return m.connection == membership.connection; });
    if (member == group.members.end()) return;  // replaced by a newer connection of the device
    group.members.erase(member);
    metrics_.members.fetch_sub(1, std::memory_order_relaxed);
    if (broker_) broker_->leave(membership.group, {membership.device, membership.connection});
    // The last member's departure removes the group; otherwise, without a cluster count, the
    // others hear the new local count at once.
    if (group.members.empty()) {
        if (broker_) broker_->closeGroup(membership.group);
        shard.groups.erase(place);
        metrics_.groups.fetch_sub(1, std::memory_order_relaxed);
    } else if (!group.clusterDevices) {
        // In a cluster the leave's note brings the new count.
        tellCount(group, devices(group) - 1);
    }
}

void Hub::forward(const Membership& sender, const BexelEvent& beat, const AddressKey& source) {
    Shard& shard = shardOf(sender.group);
    std::lock_guard lock(shard.mutex);
    const auto place = shard.groups.find(sender.group);
    if (place == shard.groups.end()) return;
    const Group& group = place->second;
    const bool current =
        std::any_of(group.members.begin(), group.members.end(),
                    [&](const Member& m) { return m.connection == sender.connection; });
    // Nothing is sent for a stale sender; a lone member is skipped only without a broker, since
    // other nodes may hold devices of the group.
    if (!current || (group.members.size() < 2 && !broker_)) return;
    // Every device of the cluster but the sender's is a delivery charged to its address.
    const auto others = static_cast<std::size_t>(std::max<std::int64_t>(devices(group) - 1, 1));
    switch (budget_.charge(sender.group, source, others, clock_.steadyMs())) {
        case ForwardingBudget::Verdict::allowed:
            break;
        case ForwardingBudget::Verdict::overGroup:
            metrics_.beatsDroppedGroupBudget.fetch_add(1, std::memory_order_relaxed);
            return;
        case ForwardingBudget::Verdict::overAddress:
            metrics_.beatsDroppedAddressBudget.fetch_add(1, std::memory_order_relaxed);
            return;
    }
    const auto text =
        std::make_shared<const std::string>(encodeForwardedBeat(beat, clock_.epochMs()));
    std::uint64_t delivered = 0;
    for (const Member& member : group.members) {
        if (member.connection == sender.connection || member.told == kNotAnswered) continue;
        member.peer->deliver(text);
        ++delivered;
    }
    metrics_.beatsForwarded.fetch_add(delivered, std::memory_order_relaxed);
    // The same shared text goes to the other nodes, even when no member here received it.
    if (broker_) broker_->publish(sender.group, text);
}

void Hub::onRemoteBeat(const std::string& group, const SharedText& beat) {
    Shard& shard = shardOf(group);
    std::lock_guard lock(shard.mutex);
    const auto place = shard.groups.find(group);
    if (place == shard.groups.end()) return;
    // A remote beat has no sender on this node, so every answered member receives it.
    std::uint64_t delivered = 0;
    for (const Member& member : place->second.members) {
        if (member.told == kNotAnswered) continue;
        member.peer->deliver(beat);
        ++delivered;
    }
    metrics_.beatsForwarded.fetch_add(delivered, std::memory_order_relaxed);
}

void Hub::onNote(const std::string& key, const cluster::Note& note) {
    Shard& shard = shardOf(key);
    std::lock_guard lock(shard.mutex);
    auto place = shard.groups.find(key);
    if (place == shard.groups.end()) return;
    Member* confirmed = nullptr;
    // A claim names the device that now holds its slot in the cluster; claim.here, when set, is
    // compared with the member's connection number.
    if (note.claim) {
        const auto& claim = *note.claim;
        const auto member = std::find_if(place->second.members.begin(), place->second.members.end(),
                                         [&](const Member& m) { return m.device == claim.device; });
        if (member != place->second.members.end()) {
            if (claim.here) {
                // This node's own claim; an older connection's claim is stale.
                if (*claim.here == member->connection) confirmed = &*member;
            } else if (member->told != kNotAnswered) {
                // Newer elsewhere. A connection still waiting for its own claim is newer still:
                // that claim comes later in the cluster's order.
                metrics_.closedReplaced.fetch_add(1, std::memory_order_relaxed);
                // The drop may erase the whole group and invalidates place, hence the fresh
                // lookup.
                drop(shard, place, member, CloseReason::replaced);
                place = shard.groups.find(key);
                if (place == shard.groups.end()) return;
            }
        }
    }
    Group& group = place->second;
    if (note.devices) group.clusterDevices = *note.devices;
    const std::int64_t others = devices(group) - 1;
    // Only the confirmed connection is answered, and only once; every already answered member gets
    // presence if the count moved.
    if (confirmed && confirmed->told == kNotAnswered) answer(*confirmed, others);
    tellCount(group, others);
}

template <typename Chosen>
void Hub::dropWhere(const std::string& key, Chosen chosen, CloseReason reason) {
    Shard& shard = shardOf(key);
    std::lock_guard lock(shard.mutex);
    const auto place = shard.groups.find(key);
    if (place == shard.groups.end()) return;
    auto& members = place->second.members;
    const auto member = std::find_if(members.begin(), members.end(), chosen);
    if (member == members.end()) return;
    (reason == CloseReason::groupFull ? metrics_.joinsRefusedGroupFull : metrics_.closedReplaced)
        .fetch_add(1, std::memory_order_relaxed);
    drop(shard, place, member, reason);
}

// Only a connection still waiting for joined can be refused; once answered it keeps its place.
void Hub::onJoinRefused(const std::string& key, std::uint64_t connection) {
    dropWhere(
        key, [&](const Member& m) { return m.connection == connection && m.told == kNotAnswered; },
        CloseReason::groupFull);
}

void Hub::onReplaced(const std::string& key, std::uint64_t connection) {
    dropWhere(
        key, [&](const Member& m) { return m.connection == connection; }, CloseReason::replaced);
}

void Hub::onClusterLost() {
    for (Shard& shard : shards_) {
        std::lock_guard lock(shard.mutex);
        for (auto& [key, group] : shard.groups) {
            // Back to local counts: members still waiting for a claim are answered from the local
            // count, and the rest hear it as presence.
            group.clusterDevices.reset();
            const std::int64_t others = devices(group) - 1;
            for (Member& member : group.members) {
                if (member.told == kNotAnswered) answer(member, others);
            }
            tellCount(group, others);
        }
    }
}

std::vector<cluster::GroupRegistrations> Hub::registrations(std::size_t part, std::size_t parts) {
    std::vector<cluster::GroupRegistrations> all;
    for (Shard& shard : shards_) {
        std::lock_guard lock(shard.mutex);
        for (const auto& [key, group] : shard.groups) {
            // Dividing by kShards drops the low bits that chose the shard, so a group's part comes
            // from the other bits of its hash.
            if (std::hash<std::string>{}(key) / kShards % parts != part) continue;
            cluster::GroupRegistrations entry{key, {}};
            for (const Member& member : group.members) {
                // Members still waiting for their claim are left out; a group with none answered
                // is not listed.
                if (member.told != kNotAnswered) {
                    entry.devices.push_back({member.device, member.connection});
                }
            }
            if (!entry.devices.empty()) all.push_back(std::move(entry));
        }
    }
    return all;
}

MessageHandler::MessageHandler(Hub& hub, Peer& self, const AddressKey& source)
    : hub_(hub),
      self_(self),
      source_(source),
      beats_(hub.limits().beatsPerSecond, hub.limits().beatBurst, hub.clock().steadyMs()) {}

namespace {

// Parses into memory on the stack: a message of the usual size allocates nothing.
class StackParse {
  public:
    explicit StackParse(std::string_view text) : message_(parseObject(text, &resource_)) {}
    const std::optional<boost::json::object>& message() const { return message_; }

  private:
    unsigned char memory_[4096];
    boost::json::monotonic_resource resource_{memory_, sizeof memory_};
    // Declared after the buffer and resource, so it is built after them and destroyed before the
    // memory it uses.
    std::optional<boost::json::object> message_;
};

}  // namespace

std::optional<std::size_t> MessageHandler::groupKey(std::string_view text) {
    const StackParse parsed(text);
    const std::optional<Join> join =
        parsed.message() ? decodeJoin(*parsed.message()) : std::nullopt;
    if (!join) return std::nullopt;
    // Hashes the raw code, not its groupKey, so no digest is computed; equal codes give equal
    // numbers.
    return std::hash<std::string>{}(join->group);
}

std::string MessageHandler::groupTag() const {
    return membership_ ? std::string(relay::groupTag(membership_->group)) : std::string();
}

MessageHandler::Verdict MessageHandler::onText(std::string_view text) {
    const StackParse parsed(text);
    const std::optional<boost::json::object>& message = parsed.message();
    // Before the join, anything but a valid join closes the connection.
    if (!membership_) {
        const std::optional<Join> join = message ? decodeJoin(*message) : std::nullopt;
        if (!join) {
            hub_.metrics().closedNoJoin.fetch_add(1, std::memory_order_relaxed);
            return {Outcome::close, CloseReason::joinExpected};
        }
        membership_ = hub_.join(self_.shared_from_this(), *join);
        if (!membership_) {
            if (!quiet()) {
                // The refusal leaves no membership, so the tag is computed again from the code.
                logLine("join refused: group " +
                        std::string(relay::groupTag(relay::groupKey(join->group))) + " full");
            }
            return {Outcome::close, CloseReason::groupFull};
        }
        if (!quiet()) logLine("joined group " + groupTag());
        return {};
    }
    // After the join, a non-beat message, even a second join, is counted and ignored; the
    // connection stays open.
    if (message && hasType(*message, "beat")) {
        onBeat(*message);
    } else {
        hub_.metrics().messagesDroppedOther.fetch_add(1, std::memory_order_relaxed);
    }
    return {};
}

void MessageHandler::onBeat(const boost::json::object& message) {
    Metrics& metrics = hub_.metrics();
    metrics.beatsIn.fetch_add(1, std::memory_order_relaxed);
    const std::optional<BexelEvent> beat = BexelEvent::fromJson(message);
    if (!beat) {
        metrics.beatsDroppedInvalid.fetch_add(1, std::memory_order_relaxed);
        return;
    }
    // Validation comes first, so an invalid beat spends no token.
    if (!beats_.take(hub_.clock().steadyMs())) {
        metrics.beatsDroppedRateLimited.fetch_add(1, std::memory_order_relaxed);
        return;
    }
    hub_.forward(*membership_, *beat, source_);
}

void MessageHandler::onClosed() {
    if (!membership_) return;
    hub_.leave(*membership_);
    if (!quiet()) logLine("left group " + groupTag());
    membership_.reset();
}

}  // namespace bexel::relay
