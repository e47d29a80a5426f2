#pragma once

// Names and messages in Redis. Every name holds a group's key (a hash of its code), never the
// code. A group's keys share one hash tag ({KEY}), so a sharded Redis keeps them on one shard.
//
//   bexel:{KEY}          pub/sub channel of the group
//   bexel:{KEY}:devices  sorted set: device -> expiry time (ms, Redis's clock)
//   bexel:{KEY}:owners   hash: device -> owner, the connection that holds it ("NODE/NUMBER")
//   bexel:nodes          pub/sub channel of every node's heartbeats
//
// Channel messages, one per publish:
//   "b NODE TEXT"              a beat, TEXT exactly as the accepting node sent it to its members
//   "c COUNT [DEVICE OWNER]"   the group's device count after a change, with the device that
//                              just claimed its connection, when one did
// Heartbeats, on bexel:nodes:
//   "h NODE EPOCH_MS"          the node's wall clock when it sent it, the clock its beats carry

#include "relay/cluster/broker.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace bexel::relay::cluster {

std::string groupChannel(std::string_view key);
std::string devicesKey(std::string_view key);
std::string ownersKey(std::string_view key);
std::string_view nodesChannel();
// The group key of a group channel's name, or nothing for any other name.
std::optional<std::string_view> keyOfChannel(std::string_view channel);

std::string ownerOf(std::string_view node, std::uint64_t connection);
// The claim an owner makes for a device, seen from node `self`; nothing for a malformed owner.
std::optional<Note::Claim> claimOf(std::string_view device, std::string_view owner,
                                   std::string_view self);

std::string encodeBeatMessage(std::string_view node, std::string_view text);

std::string encodeHeartbeat(std::string_view node, std::int64_t epochMs);

struct Heartbeat {
    std::string_view node;
    std::int64_t epochMs = 0;
};
// Nothing when the payload is not a heartbeat.
std::optional<Heartbeat> parseHeartbeat(std::string_view payload);

struct BeatMessage {
    std::string_view origin;  // the node that accepted it
    std::string_view text;
};
// A channel message as node `self` reads it; nothing when it is neither form.
std::variant<std::monostate, BeatMessage, Note> parseChannelMessage(std::string_view payload,
                                                                    std::string_view self);

}  // namespace bexel::relay::cluster
