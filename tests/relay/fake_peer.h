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

// A fake connection with its protocol handler, as the transport would hold them.
struct Device {
    explicit Device(Hub& hub) : peer(std::make_shared<FakePeer>()), handler(hub, *peer) {}
    std::shared_ptr<FakePeer> peer;
    MessageHandler handler;
};

}  // namespace bexel::relay::testing
