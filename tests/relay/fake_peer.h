#pragma once

#include "relay/hub.h"

#include <boost/json.hpp>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace bexel::relay::testing {

class ManualClock final : public Clock {
  public:
    std::int64_t epochMs() const override { return epoch; }
    std::int64_t steadyMs() const override { return steady; }
    void advance(std::int64_t ms) {
        epoch += ms;
        steady += ms;
    }
    std::int64_t epoch = 1'700'000'000'000;
    std::int64_t steady = 5'000;
};

// Records what the hub sends and whether it closed the peer.
class FakePeer final : public Peer {
  public:
    void deliver(SharedText text) override { received.push_back(*text); }
    void close(CloseReason reason) override { closedFor = reason; }

    // Takes the messages received so far.
    std::vector<std::string> take() { return std::exchange(received, {}); }

    std::vector<std::string> received;
    std::optional<CloseReason> closedFor;
};

// Records what the hub asks of the cluster, one line per call.
class FakeBroker final : public cluster::Broker {
  public:
    bool connected() const override { return up; }
    void openGroup(const std::string& group) override { calls.push_back("open " + group); }
    void closeGroup(const std::string& group) override { calls.push_back("close " + group); }
    void join(const std::string&, const cluster::Registration& r) override {
        calls.push_back("join " + r.device + " " + std::to_string(r.connection));
        lastJoin = r.connection;
    }
    void leave(const std::string&, const cluster::Registration& r) override {
        calls.push_back("leave " + r.device + " " + std::to_string(r.connection));
    }
    void publish(const std::string&, SharedText beat) override {
        calls.push_back("publish " + *beat);
    }

    std::vector<std::string> take() { return std::exchange(calls, {}); }

    bool up = true;
    std::vector<std::string> calls;
    std::uint64_t lastJoin = 0;  // the connection of the latest join
};

// A fake connection with its protocol handler, as the transport would hold them.
struct Device {
    explicit Device(Hub& hub) : peer(std::make_shared<FakePeer>()), handler(hub, *peer) {}
    std::shared_ptr<FakePeer> peer;
    MessageHandler handler;
};

}  // namespace bexel::relay::testing
