/*
 * Renders the relay's Metrics as Prometheus text for a scrape, and the short health body. render
 * walks a fixed list: for each metric name, family writes the HELP and TYPE header once, then
 * sample writes one line per labelled series, loading that atomic with relaxed order. Because each
 * figure is loaded separately, one scrape is not a single snapshot; for example, members may
 * briefly disagree with connections. The dropped-log-line figure comes from the log queue rather
 * than a Metrics field. The cluster families, and the degraded health text, appear only while
 * clustered is set.
 */
#include "relay/metrics.h"

#include "relay/log.h"

#include <cstdio>

namespace bexel::relay {
namespace {

// Appends the two header lines, e.g. family(out, "x", "gauge", "H.") adds "# HELP x H.\n# TYPE x
// gauge\n". The help text goes in unescaped, so it must hold no newline or backslash for the
// output to stay parseable.
void family(std::string& out, const char* name, const char* type, const char* help) {
    out += "# HELP ";
    out += name;
    out += ' ';
    out += help;
    out += "\n# TYPE ";
    out += name;
    out += ' ';
    out += type;
    out += '\n';
}

// Templated so it serves both the unsigned Counter and the signed Gauge atomics. `labels` is
// either empty or a ready-made "{key=\"value\"}" string; e.g. groups holding 3 with no labels
// gives "bexel_relay_groups 3\n".
template <typename Value>
void sample(std::string& out, const char* name, const char* labels, const Value& value) {
    out += name;
    out += labels;
    out += ' ';
    out += std::to_string(value.load(std::memory_order_relaxed));
    out += '\n';
}

}  // namespace

// Every family's header is written once, followed by all of that family's samples, which keeps
// them grouped as the format expects. Adding a figure means adding a header and its sample
// together here, and a field in Metrics.
std::string Metrics::render() const {
    std::string out;
    family(out, "bexel_relay_connections", "gauge", "Open connections.");
    sample(out, "bexel_relay_connections", "", connections);
    family(out, "bexel_relay_connection_limit", "gauge",
           "Connections allowed in total, below the open-files limit.");
    sample(out, "bexel_relay_connection_limit", "", connectionLimit);
    family(out, "bexel_relay_members", "gauge", "Devices joined to a group.");
    sample(out, "bexel_relay_members", "", members);
    family(out, "bexel_relay_groups", "gauge", "Groups with at least one device.");
    sample(out, "bexel_relay_groups", "", groups);
    family(out, "bexel_relay_connections_accepted_total", "counter", "Connections accepted.");
    sample(out, "bexel_relay_connections_accepted_total", "", connectionsAccepted);
    family(out, "bexel_relay_connections_refused_total", "counter",
           "Connections refused by a limit.");
    // The six reasons share one family. The group_full series reads the counter of refused joins,
    // so the refusals it counts are of a join rather than of an accepted connection.
    sample(out, "bexel_relay_connections_refused_total", "{reason=\"total_limit\"}",
           refusedTotalLimit);
    sample(out, "bexel_relay_connections_refused_total", "{reason=\"address_limit\"}",
           refusedAddressLimit);
    sample(out, "bexel_relay_connections_refused_total", "{reason=\"pending_limit\"}",
           refusedPendingLimit);
    sample(out, "bexel_relay_connections_refused_total", "{reason=\"rate_limit\"}",
           refusedRateLimit);
    sample(out, "bexel_relay_connections_refused_total", "{reason=\"group_full\"}",
           joinsRefusedGroupFull);
    sample(out, "bexel_relay_connections_refused_total", "{reason=\"proxy_header\"}",
           refusedProxyHeader);
    family(out, "bexel_relay_connections_closed_total", "counter",
           "Connections closed by the relay, by reason.");
    sample(out, "bexel_relay_connections_closed_total", "{reason=\"join_timeout\"}",
           closedJoinTimeout);
    sample(out, "bexel_relay_connections_closed_total", "{reason=\"no_join\"}", closedNoJoin);
    sample(out, "bexel_relay_connections_closed_total", "{reason=\"replaced\"}", closedReplaced);
    sample(out, "bexel_relay_connections_closed_total", "{reason=\"slow_reader\"}",
           closedSlowReader);
    sample(out, "bexel_relay_connections_closed_total", "{reason=\"bad_frame\"}", closedBadFrame);
    sample(out, "bexel_relay_connections_closed_total", "{reason=\"over_budget\"}",
           closedOverBudget);
    sample(out, "bexel_relay_connections_closed_total", "{reason=\"idle\"}", closedIdle);
    family(out, "bexel_relay_beats_in_total", "counter", "Beat messages received.");
    sample(out, "bexel_relay_beats_in_total", "", beatsIn);
    family(out, "bexel_relay_beats_forwarded_total", "counter",
           "Beats sent on, one per recipient.");
    sample(out, "bexel_relay_beats_forwarded_total", "", beatsForwarded);
    family(out, "bexel_relay_beats_dropped_total", "counter", "Beats dropped, by reason.");
    sample(out, "bexel_relay_beats_dropped_total", "{reason=\"invalid\"}", beatsDroppedInvalid);
    sample(out, "bexel_relay_beats_dropped_total", "{reason=\"rate_limited\"}",
           beatsDroppedRateLimited);
    sample(out, "bexel_relay_beats_dropped_total", "{reason=\"group_budget\"}",
           beatsDroppedGroupBudget);
    sample(out, "bexel_relay_beats_dropped_total", "{reason=\"address_budget\"}",
           beatsDroppedAddressBudget);
    family(out, "bexel_relay_messages_over_budget_total", "counter",
           "Messages dropped unread because their connection sent too many.");
    sample(out, "bexel_relay_messages_over_budget_total", "", messagesOverBudget);
    family(out, "bexel_relay_messages_dropped_total", "counter",
           "Other messages dropped after the join.");
    sample(out, "bexel_relay_messages_dropped_total", "", messagesDroppedOther);
    family(out, "bexel_relay_log_lines_dropped_total", "counter",
           "Log lines dropped because the log's sink was behind.");
    // Written by hand rather than through sample because the value is a plain integer returned by
    // the log, not an atomic.
    out += "bexel_relay_log_lines_dropped_total " + std::to_string(logLinesDropped()) + "\n";
    // A node outside a cluster stops here, so its scrape omits the cluster families entirely
    // instead of reporting zeros.
    if (!clustered) return out;
    family(out, "bexel_relay_cluster_degraded", "gauge",
           "1 while Redis is out of reach and the node serves only its own members.");
    sample(out, "bexel_relay_cluster_degraded", "", clusterDegraded);
    family(out, "bexel_relay_cluster_connects_total", "counter",
           "Connections to Redis that completed, the first one included.");
    sample(out, "bexel_relay_cluster_connects_total", "", clusterConnects);
    family(out, "bexel_relay_cluster_beats_total", "counter",
           "Beats between nodes: published, not published, received from other nodes.");
    sample(out, "bexel_relay_cluster_beats_total", "{direction=\"published\"}", beatsPublished);
    sample(out, "bexel_relay_cluster_beats_total", "{direction=\"unpublished\"}", beatsUnpublished);
    sample(out, "bexel_relay_cluster_beats_total", "{direction=\"received\"}", beatsFromCluster);
    family(out, "bexel_relay_cluster_clock_skew_seconds", "gauge",
           "Widest difference between this node's clock and another node's, at its heartbeat.");
    // The skew is kept in whole milliseconds and printed as seconds to three decimals, e.g. 1500
    // gives "1.500". A negative stored value prints with its sign.
    const std::int64_t skewMs = clusterClockSkewMs.load(std::memory_order_relaxed);
    char skew[32];
    std::snprintf(skew, sizeof skew, "%.3f", static_cast<double>(skewMs) / 1000);
    out += "bexel_relay_cluster_clock_skew_seconds ";
    out += skew;
    out += '\n';
    family(out, "bexel_relay_cluster_nodes_clock_apart", "gauge",
           "Other nodes whose clocks are more than a second from this node's: apps drop the "
           "beats that cross between them.");
    sample(out, "bexel_relay_cluster_nodes_clock_apart", "", clusterNodesApart);
    return out;
}

// Both conditions are needed: a nonzero degraded gauge on a node that is not clustered still
// yields "ok".
std::string Metrics::health() const {
    if (clustered && clusterDegraded.load(std::memory_order_relaxed) != 0) {
        return "degraded: redis unavailable, serving this node's members only\n";
    }
    return "ok\n";
}

}  // namespace bexel::relay
