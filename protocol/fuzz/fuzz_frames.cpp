// libFuzzer target for the WebSocket frame reader: the input is what a client or a server sends
// (the first input byte picks which, and the piece size). The reader must hand out the same events
// whether the bytes come whole or in pieces, and every event must keep the reader's promises.

#include "protocol/fuzz/frame_pieces.h"
#include "protocol/websocket/frames.h"
#include "protocol/websocket/utf8.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace {

using namespace bexel::websocket;

constexpr std::size_t kMax = 4096;

using Seen = FrameSeen;

std::vector<Seen> read(std::string bytes, std::size_t piece, Sender sender) {
    FramesRead read = readInPieces(std::move(bytes), piece, sender, kMax);
    if (read.leftInput) __builtin_trap();  // bytes left while it could go on
    return read.events;
}

void check(const Seen& event) {
    using K = FrameReader::Kind;
    switch (event.kind) {
        case K::text: {
            Utf8Check utf8;
            if (!utf8.feed(event.payload) || !utf8.complete()) __builtin_trap();
            [[fallthrough]];
        }
        case K::binary:
            if (event.payload.size() > kMax) __builtin_trap();
            break;
        case K::ping:
        case K::pong:
        case K::close:
            if (event.payload.size() > 125) __builtin_trap();
            if (event.kind == K::close && event.code != 0 && !isValidCloseCode(event.code)) {
                __builtin_trap();
            }
            break;
        case K::fail:
            if (event.code != 1002 && event.code != 1007 && event.code != 1009) __builtin_trap();
            break;
        case K::needMore:
            __builtin_trap();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::size_t piece = data[0] % 16 + 1;
    const Sender sender = data[0] & 0x10 ? Sender::server : Sender::client;
    const std::string bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
    const std::vector<Seen> whole = read(bytes, bytes.size() + 1, sender);
    if (read(bytes, piece, sender) != whole) __builtin_trap();
    for (std::size_t i = 0; i < whole.size(); ++i) {
        check(whole[i]);
        const bool last = i + 1 == whole.size();
        if (!last && (whole[i].kind == FrameReader::Kind::close ||
                      whole[i].kind == FrameReader::Kind::fail)) {
            __builtin_trap();  // nothing after the end
        }
    }
    return 0;
}
