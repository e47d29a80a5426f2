#include "relay/hub.h"

#include "relay/log.h"

#include <boost/json/monotonic_resource.hpp>

#include <algorithm>
#include <functional>

namespace bexel::relay {

Hub::Hub(const Limits& limits, const Clock& clock, Metrics& metrics)
    : limits_(limits), clock_(clock), metrics_(metrics) {}

Hub::Shard& Hub::shardOf(const std::string& group) {
    return shards_[std::hash<std::string>{}(group) % kShards];
}

void Hub::sendPresence(const Group& group, const Peer* except) {
    // Everyone in the group sees the same count of other devices.
    const auto text = std::make_shared<const std::string>(
        encodePresence(clampPeers(static_cast<std::int64_t>(group.size()) - 1)));
    for (const Member& member : group) {
        if (member.peer.get() != except) member.peer->deliver(text);
    }
}

Hub::JoinResult Hub::join(const std::shared_ptr<Peer>& peer, const Join& join) {
    Shard& shard = shardOf(join.group);
    std::lock_guard lock(shard.mutex);
    auto [place, created] = shard.groups.try_emplace(join.group);
    Group& group = place->second;
    auto same = std::find_if(group.begin(), group.end(),
                             [&](const Member& m) { return m.device == join.device; });
    std::shared_ptr<Peer> replaced;
    if (same != group.end()) {
        replaced = std::exchange(same->peer, peer);
    } else {
        if (group.size() >= limits_.devicesPerGroup) {
            if (created) shard.groups.erase(place);
            metrics_.joinsRefusedGroupFull.fetch_add(1, std::memory_order_relaxed);
            return JoinResult::groupFull;
        }
        group.push_back(Member{join.device, peer});
        metrics_.members.fetch_add(1, std::memory_order_relaxed);
        if (created) metrics_.groups.fetch_add(1, std::memory_order_relaxed);
    }
    const int others = clampPeers(static_cast<std::int64_t>(group.size()) - 1);
    peer->deliver(std::make_shared<const std::string>(encodeJoined(clock_.epochMs(), others)));
    if (replaced) {
        // The device count is unchanged, so nobody needs presence.
        metrics_.closedReplaced.fetch_add(1, std::memory_order_relaxed);
        replaced->close(CloseReason::replaced);
    } else if (group.size() > 1) {
        sendPresence(group, peer.get());
    }
    return JoinResult::joined;
}

void Hub::leave(const Peer& peer, const Join& membership) {
    Shard& shard = shardOf(membership.group);
    std::lock_guard lock(shard.mutex);
    const auto place = shard.groups.find(membership.group);
    if (place == shard.groups.end()) return;
    Group& group = place->second;
    const auto member = std::find_if(group.begin(), group.end(), [&](const Member& m) {
        return m.device == membership.device && m.peer.get() == &peer;
    });
    if (member == group.end()) return;  // replaced by a newer connection of the device
    group.erase(member);
    metrics_.members.fetch_sub(1, std::memory_order_relaxed);
    if (group.empty()) {
        shard.groups.erase(place);
        metrics_.groups.fetch_sub(1, std::memory_order_relaxed);
    } else {
        sendPresence(group, nullptr);
    }
}

void Hub::forward(const Peer& sender, const Join& membership, const BexelEvent& beat) {
    Shard& shard = shardOf(membership.group);
    std::lock_guard lock(shard.mutex);
    const auto place = shard.groups.find(membership.group);
    if (place == shard.groups.end()) return;
    const Group& group = place->second;
    const bool current = std::any_of(group.begin(), group.end(), [&](const Member& m) {
        return m.device == membership.device && m.peer.get() == &sender;
    });
    if (!current || group.size() < 2) return;
    const auto text =
        std::make_shared<const std::string>(encodeForwardedBeat(beat, clock_.epochMs()));
    for (const Member& member : group) {
        if (member.peer.get() != &sender) member.peer->deliver(text);
    }
    metrics_.beatsForwarded.fetch_add(group.size() - 1, std::memory_order_relaxed);
}

MessageHandler::MessageHandler(Hub& hub, Peer& self)
    : hub_(hub),
      self_(self),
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
    std::optional<boost::json::object> message_;
};

}  // namespace

std::optional<std::size_t> MessageHandler::groupKey(std::string_view text) {
    const StackParse parsed(text);
    const std::optional<Join> join =
        parsed.message() ? decodeJoin(*parsed.message()) : std::nullopt;
    if (!join) return std::nullopt;
    return std::hash<std::string>{}(join->group);
}

MessageHandler::Verdict MessageHandler::onText(std::string_view text) {
    const StackParse parsed(text);
    const std::optional<boost::json::object>& message = parsed.message();
    if (!membership_) {
        std::optional<Join> join = message ? decodeJoin(*message) : std::nullopt;
        if (!join) {
            hub_.metrics().closedNoJoin.fetch_add(1, std::memory_order_relaxed);
            return {Outcome::close, CloseReason::joinExpected};
        }
        if (hub_.join(self_.shared_from_this(), *join) == Hub::JoinResult::groupFull) {
            if (!quiet()) logLine("join refused: group " + relay::groupTag(join->group) + " full");
            return {Outcome::close, CloseReason::groupFull};
        }
        groupTag_ = relay::groupTag(join->group);
        membership_ = std::move(join);
        if (!quiet()) logLine("joined group " + groupTag_);
        return {};
    }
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
    if (!beats_.take(hub_.clock().steadyMs())) {
        metrics.beatsDroppedRateLimited.fetch_add(1, std::memory_order_relaxed);
        return;
    }
    hub_.forward(self_, *membership_, *beat);
}

void MessageHandler::onClosed() {
    if (!membership_) return;
    hub_.leave(self_, *membership_);
    if (!quiet()) logLine("left group " + groupTag_);
    membership_.reset();
}

}  // namespace bexel::relay
