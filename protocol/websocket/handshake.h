#pragma once

// The opening handshake of RFC 6455 (section 4): the client's key, the server's accept value, the
// client's upgrade request, and the check of the server's answer. No I/O here.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace bexel::websocket {

// The answer head a client reads before it gives up: far more than any server's 101 needs.
inline constexpr std::size_t kMaxResponseHead = 8192;

// The 16 random bytes of a client's Sec-WebSocket-Key, before base64.
using KeyNonce = std::array<std::uint8_t, 16>;

// Sec-WebSocket-Key: the base64 of the nonce.
std::string makeKey(const KeyNonce& nonce);

// Whether a Sec-WebSocket-Key is the base64 of exactly 16 bytes, as RFC 6455 asks.
bool isValidKey(std::string_view key);

// Sec-WebSocket-Accept for a client's Sec-WebSocket-Key (RFC 6455, section 4.2.2).
std::string acceptFor(std::string_view key);

// The client's upgrade request for `target` (path and query) on `host` (the Host header's value:
// the URL's host, with its port when not the scheme's default). No subprotocol, no extension.
std::string upgradeRequest(std::string_view host, std::string_view target, std::string_view key);

// Reads a server's answer to the upgrade request, up to the end of its head, and decides it: a
// 101 with "Upgrade: websocket", "Connection: upgrade" and the accept value for the key, and no
// subprotocol or extension, since none was offered.
class UpgradeResponseReader {
  public:
    enum class State { needMore, accepted, refused };

    explicit UpgradeResponseReader(std::string_view key);

    // Takes bytes from the front of `input` up to the end of the head; what follows stays in
    // `input` and belongs to the frames. After a decision it takes nothing more.
    State feed(std::span<char>& input);

    State state() const { return state_; }
    // Why the answer was refused, in a few English words.
    const std::string& refusal() const { return refusal_; }

  private:
    State decide();
    State refuse(std::string why);

    std::string expectedAccept_;
    std::string head_;
    State state_ = State::needMore;
    std::string refusal_;
};

}  // namespace bexel::websocket
