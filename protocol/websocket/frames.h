#pragma once

// WebSocket framing (RFC 6455) for both ends: reads what the other side sends, writes a server's
// unmasked frames and a client's masked ones. No I/O here: bytes in, events out.

#include "protocol/websocket/utf8.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace bexel::websocket {

// Status codes of a close frame.
namespace closecode {
inline constexpr std::uint16_t normal = 1000;
inline constexpr std::uint16_t goingAway = 1001;
inline constexpr std::uint16_t protocolError = 1002;
inline constexpr std::uint16_t unsupportedData = 1003;
inline constexpr std::uint16_t invalidPayload = 1007;
inline constexpr std::uint16_t policyViolation = 1008;
inline constexpr std::uint16_t tooBig = 1009;
}  // namespace closecode

// The largest payload of a ping, pong or close frame.
inline constexpr std::size_t kMaxControlPayload = 125;

enum class Opcode : std::uint8_t {
    continuation = 0x0,
    text = 0x1,
    binary = 0x2,
    close = 0x8,
    ping = 0x9,
    pong = 0xA,
};

// Who wrote the frames being read: a client masks every frame, a server none.
enum class Sender { client, server };

// Parses the frames one side sends: possibly fragmented, with control frames between the
// fragments. Unfragmented frames that arrive whole are handed out in place, without a copy.
class FrameReader {
  public:
    enum class Kind {
        needMore,  // every byte given was taken; call again with more
        text,      // a whole text message, valid UTF-8
        binary,    // a whole binary message
        ping,
        pong,
        close,  // `code` is the peer's status code, 0 when it gave none; `payload` its reason
        fail,   // the connection must be failed with the close code in `code`
    };
    struct Event {
        Kind kind = Kind::needMore;
        std::string_view payload;
        std::uint16_t code = 0;
    };

    // `maxMessage`: the longest message taken, in bytes; a longer one fails with 1009.
    FrameReader(Sender sender, std::size_t maxMessage) : sender_(sender), maxMessage_(maxMessage) {}

    // Takes bytes from the front of `input`, unmasking a client's in place, up to the next event.
    // The payload points into `input` or into the reader and stays valid until the next call. After
    // a close or a failure the reader takes nothing more.
    Event next(std::span<char>& input);

    // No partial frame or message is held.
    bool idle() const { return !inFrame_ && headerSize_ == 0 && !fragmented_; }

    // Gives back the memory of finished messages (an idle connection should hold none).
    void releaseMemory();

  private:
    bool readHeader(std::span<char>& input, Event& failure);
    Event readControl(std::span<char>& input);
    Event readData(std::span<char>& input);
    Event controlEvent(std::string_view payload);
    void unmask(std::span<char> bytes);
    Event fail(std::uint16_t code);

    const Sender sender_;
    const std::size_t maxMessage_;
    bool ended_ = false;  // a close or a failure came

    std::array<std::uint8_t, 14> header_{};
    std::size_t headerSize_ = 0;

    // The frame being read.
    bool inFrame_ = false;
    Opcode opcode_ = Opcode::continuation;
    bool final_ = false;
    std::uint64_t remaining_ = 0;
    bool masked_ = false;
    std::array<std::uint8_t, 4> mask_{};
    std::size_t maskOffset_ = 0;

    // The message being read: its kind, whether more fragments follow, and its bytes when it does
    // not arrive in one piece.
    Opcode messageOpcode_ = Opcode::text;
    bool fragmented_ = false;
    std::size_t messageSize_ = 0;
    std::string message_;
    std::string control_;
    Utf8Check utf8_;
};

// A client's masking key. RFC 6455 asks for a fresh, unpredictable one for every frame.
using MaskKey = std::array<std::uint8_t, 4>;

// Appends one final, unmasked server frame.
void appendFrame(std::string& out, Opcode opcode, std::string_view payload);

// Appends one final client frame, masked with `key`.
void appendFrame(std::string& out, Opcode opcode, std::string_view payload, MaskKey key);

// The payload of a close frame: a status code and a short reason (cut to 123 bytes).
std::string closePayload(std::uint16_t code, std::string_view reason = {});

// Appends a server's close frame with a status code and a short reason.
void appendCloseFrame(std::string& out, std::uint16_t code, std::string_view reason = {});

// The status codes a close frame may carry on the wire.
bool isValidCloseCode(std::uint16_t code);

}  // namespace bexel::websocket
