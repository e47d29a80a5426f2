#pragma once

// The seam between the hub and the other relay nodes. The hub stays the one place that decides
// who is in a group and who gets what; a broker only carries joins, leaves and beats between
// nodes and reports back what the cluster decided.

#include "relay/shared_text.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace bexel::relay::cluster {

// One of this node's connections as the cluster knows it.
struct Registration {
    std::string device;
    std::uint64_t connection = 0;  // unique on this node
};

struct GroupRegistrations {
    std::string group;  // group key
    std::vector<Registration> devices;
};

// What the cluster says about a group. Notes of one group arrive in the order the changes
// happened on all nodes.
struct Note {
    // This device's current connection is the one named: any other connection of it is older.
    struct Claim {
        std::string device;
        std::optional<std::uint64_t> here;  // the connection, when it is on this node
    };
    std::optional<int> devices;  // devices of the group on all nodes, when the note counts them
    std::optional<Claim> claim;
};

// Calls never block and never call back into the hub: they only queue work for the broker.
class Broker {
  public:
    virtual ~Broker() = default;

    // True while joins are confirmed through the cluster. The hub then answers a join when the
    // join's own claim comes back in a note, so that its peer count is the cluster's; otherwise it
    // answers at once with what it knows locally.
    virtual bool connected() const = 0;

    // The first member of a group joined this node; the last one left.
    virtual void openGroup(const std::string& group) = 0;
    virtual void closeGroup(const std::string& group) = 0;

    virtual void join(const std::string& group, const Registration& registration) = 0;
    virtual void leave(const std::string& group, const Registration& registration) = 0;

    // A beat as this node sends it to its members, for the group's members on the other nodes.
    virtual void publish(const std::string& group, SharedText beat) = 0;
};

// The hub's side, called from the broker's executor.
class BrokerListener {
  public:
    virtual ~BrokerListener() = default;

    // A beat that another node accepted and stamped.
    virtual void onRemoteBeat(const std::string& group, const SharedText& beat) = 0;
    virtual void onNote(const std::string& group, const Note& note) = 0;
    // The group is full on all nodes together, so the join waiting for its claim is refused.
    virtual void onJoinRefused(const std::string& group, std::uint64_t connection) = 0;
    // This node's connection no longer holds its device: a newer one elsewhere does.
    virtual void onReplaced(const std::string& group, std::uint64_t connection) = 0;
    // The cluster is out of reach: count and answer locally until notes come again.
    virtual void onClusterLost() = 0;
    // This node's connections that the cluster should count, for refreshing and re-registering,
    // in the groups of `part` of `parts` (a fixed split of all groups, so that a refresh can be
    // spread out). Joins still waiting for their claim are left out: the claim registers them.
    virtual std::vector<GroupRegistrations> registrations(std::size_t part, std::size_t parts) = 0;
};

}  // namespace bexel::relay::cluster
