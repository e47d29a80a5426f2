#pragma once

#include <atomic>
#include <cstdint>
#include <string>

namespace bexel::relay {

// Counters and gauges for /metrics. Relaxed atomics: each figure is read on its own.
struct Metrics {
    using Counter = std::atomic<std::uint64_t>;
    using Gauge = std::atomic<std::int64_t>;

    Gauge connections{0};      // open connections, joined or not
    Gauge members{0};          // joined devices
    Gauge groups{0};           // groups with at least one device
    Gauge connectionLimit{0};  // the total limit in force
    Counter connectionsAccepted{0};
    Counter refusedTotalLimit{0};
    Counter refusedAddressLimit{0};
    Counter refusedPendingLimit{0};  // too many not joined yet, in total or from the address
    Counter refusedRateLimit{0};     // the address's connection attempts came too fast
    Counter joinsRefusedGroupFull{0};
    Counter closedJoinTimeout{0};
    Counter closedNoJoin{0};
    Counter closedReplaced{0};
    Counter closedSlowReader{0};
    Counter closedBadFrame{0};  // binary, too big, or any other frame the protocol forbids
    Counter closedIdle{0};      // silent past the idle timeout, pinged in vain
    Counter beatsIn{0};
    Counter beatsForwarded{0};  // one per recipient
    Counter beatsDroppedInvalid{0};
    Counter beatsDroppedRateLimited{0};
    Counter beatsDroppedGroupBudget{0};    // the group forwards no faster than members can take
    Counter beatsDroppedAddressBudget{0};  // the sender's address made too many deliveries
    Counter messagesOverBudget{0};         // dropped unread: the connection sent too many
    Counter closedOverBudget{0};
    Counter messagesDroppedOther{0};  // unknown types, repeated joins, non-JSON
    Counter refusedProxyHeader{0};    // a balancer's connection without a valid PROXY header

    // Only in a cluster.
    std::atomic<bool> clustered{false};
    Gauge clusterDegraded{0};  // 1 while Redis is out of reach
    Counter clusterConnects{0};
    Counter beatsPublished{0};    // beats handed to the other nodes
    Counter beatsUnpublished{0};  // beats the other nodes missed: Redis away or behind
    Counter beatsFromCluster{0};  // beats accepted on other nodes
    Gauge clusterClockSkewMs{0};  // widest difference from another node's clock, in ms
    Gauge clusterNodesApart{0};   // other nodes whose clocks are reported as too far from this one

    // The /healthz body: "ok", or why the node serves only its own members.
    std::string health() const;

    // Prometheus text exposition format.
    std::string render() const;
};

}  // namespace bexel::relay
