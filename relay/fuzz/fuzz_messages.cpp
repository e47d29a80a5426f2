// libFuzzer target for the relay's message handling: the input is a script of messages, one per
// line, each led by a byte that picks which of four connections sends it and what else happens.

#include "relay/hub.h"
#include "relay/log.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

namespace {

using namespace bexel::relay;

class FuzzClock final : public Clock {
  public:
    std::int64_t epochMs() const override { return 1'700'000'000'000 + now; }
    std::int64_t steadyMs() const override { return now; }
    std::int64_t now = 0;
};

class SinkPeer final : public Peer {
  public:
    void deliver(SharedText text) override {
        // Everything the relay sends must be a short JSON object.
        if (text->size() > bexel::kMaxMessageLength || !bexel::parseObject(*text)) __builtin_trap();
    }
    void close(CloseReason) override { closed = true; }
    bool closed = false;
};

struct Connection {
    explicit Connection(Hub& hub) : peer(std::make_shared<SinkPeer>()), handler(hub, *peer) {}
    std::shared_ptr<SinkPeer> peer;
    MessageHandler handler;
};

}  // namespace

// No join and leave lines: they go to the log's writer thread, so every input would leave
// allocations behind for LeakSanitizer to scan, and the run would be a twentieth as fast.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    setQuiet(true);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzClock clock;
    Metrics metrics;
    Limits limits;
    limits.devicesPerGroup = 3;
    Hub hub(limits, clock, metrics);
    std::array<std::unique_ptr<Connection>, 4> connections;
    for (auto& c : connections) c = std::make_unique<Connection>(hub);

    std::string_view script(reinterpret_cast<const char*>(data), size);
    while (!script.empty()) {
        const auto end = script.find('\n');
        std::string_view line = script.substr(0, end);
        script = end == std::string_view::npos ? std::string_view() : script.substr(end + 1);
        if (line.empty()) continue;
        const auto control = static_cast<std::uint8_t>(line.front());
        line.remove_prefix(1);
        auto& connection = connections[control & 3];
        clock.now += (control >> 2) & 7;
        if (control & 0x80 || connection->peer->closed) {
            // The transport ends the connection and a new one takes its place.
            connection->handler.onClosed();
            connection = std::make_unique<Connection>(hub);
            continue;
        }
        if (line.size() > bexel::kMaxMessageLength) continue;  // the transport closes those
        if (connection->handler.onText(line).outcome == MessageHandler::Outcome::close) {
            connection->peer->closed = true;
        }
    }
    for (auto& c : connections) c->handler.onClosed();
    if (metrics.members.load() != 0 || metrics.groups.load() != 0) __builtin_trap();
    return 0;
}
