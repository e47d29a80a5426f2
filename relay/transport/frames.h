#pragma once

// WebSocket framing (RFC 6455) for the server side: reads what a client may send and writes the
// server's unmasked frames. No I/O here: bytes in, events out.

#include "relay/transport/utf8.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace bexel::relay::transport {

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

enum class Opcode : std::uint8_t {
    continuation = 0x0,
    text = 0x1,
    binary = 0x2,
    close = 0x8,
    ping = 0x9,
    pong = 0xA,
};

// Parses the frames a client sends: masked, possibly fragmented, with control frames between the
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

    explicit FrameReader(std::size_t maxMessage) : maxMessage_(maxMessage) {}

    // Takes bytes from the front of `input`, unmasking them in place, up to the next event. The
    // payload points into `input` or into the reader and stays valid until the next call. After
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

    const std::size_t maxMessage_;
    bool ended_ = false;  // a close or a failure came

    std::array<std::uint8_t, 14> header_{};
    std::size_t headerSize_ = 0;

    // The frame being read.
    bool inFrame_ = false;
    Opcode opcode_ = Opcode::continuation;
    bool final_ = false;
    std::uint64_t remaining_ = 0;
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

// Appends one final, unmasked server frame.
void appendFrame(std::string& out, Opcode opcode, std::string_view payload);

// Appends a close frame with a status code and a short reason (at most 123 bytes).
void appendCloseFrame(std::string& out, std::uint16_t code, std::string_view reason = {});

// The status codes a close frame may carry on the wire.
bool isValidCloseCode(std::uint16_t code);

}  // namespace bexel::relay::transport
