#pragma once

// Everything a WebSocket client reads from its server, as one stream of bytes: the answer to the
// upgrade request, then the server's frames. No I/O here: bytes in, events out.

#include "protocol/websocket/frames.h"
#include "protocol/websocket/handshake.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace bexel::websocket {

class ClientReader {
  public:
    enum class Kind {
        needMore,  // every byte given was taken; call again with more
        opened,    // the server accepted the upgrade; frames follow
        refused,   // the server's answer is not an accepted upgrade; `payload` says why
        text,      // a whole text message, valid UTF-8
        binary,
        ping,
        pong,
        close,  // `code` is the server's status code, 0 when it gave none
        fail,   // the connection must be failed with the close code in `code`
    };
    struct Event {
        Kind kind = Kind::needMore;
        std::string_view payload;
        std::uint16_t code = 0;
    };

    // `key`: the Sec-WebSocket-Key sent; `maxMessage`: the longest message taken, in bytes.
    ClientReader(std::string_view key, std::size_t maxMessage)
        : response_(key), frames_(Sender::server, maxMessage) {}

    // Takes bytes from the front of `input` up to the next event. A payload stays valid until the
    // next call. After refused, close or fail it takes nothing more and gives needMore.
    Event next(std::span<char>& input);

    bool isOpen() const { return response_.state() == UpgradeResponseReader::State::accepted; }

    // Gives back the memory of finished messages.
    void releaseMemory() { frames_.releaseMemory(); }

  private:
    UpgradeResponseReader response_;
    FrameReader frames_;
    bool openedGiven_ = false;
    bool refusalGiven_ = false;
};

}  // namespace bexel::websocket
