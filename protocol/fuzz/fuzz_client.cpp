// libFuzzer target for a client's reading side: the input is what a server sends, from the answer
// to the upgrade request on (the first input byte picks the piece size). The reader must hand out
// the same events whether the bytes come whole or in pieces, open only on a fitting answer, and
// keep the frame reader's promises after it.

#include "protocol/websocket/client_reader.h"
#include "protocol/websocket/utf8.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace {

using namespace bexel::websocket;

// RFC 6455's sample key; the seeds answer it with its accept value.
constexpr std::string_view kKey = "dGhlIHNhbXBsZSBub25jZQ==";
constexpr std::size_t kMax = 3 * 4096;

struct Seen {
    ClientReader::Kind kind;
    std::string payload;
    std::uint16_t code;
    bool operator==(const Seen&) const = default;
};

std::vector<Seen> read(std::string bytes, std::size_t piece) {
    ClientReader reader(kKey, kMax);
    std::vector<Seen> events;
    for (std::size_t offset = 0; offset < bytes.size();) {
        const std::size_t n = std::min(piece, bytes.size() - offset);
        std::span<char> input(bytes.data() + offset, n);
        offset += n;
        for (;;) {
            const ClientReader::Event event = reader.next(input);
            if (event.kind == ClientReader::Kind::needMore) break;
            events.push_back({event.kind, std::string(event.payload), event.code});
        }
        const bool ended = !events.empty() && (events.back().kind == ClientReader::Kind::refused ||
                                               events.back().kind == ClientReader::Kind::close ||
                                               events.back().kind == ClientReader::Kind::fail);
        if (!input.empty() && !ended) __builtin_trap();  // bytes left while it could go on
    }
    return events;
}

void check(const std::vector<Seen>& events) {
    using K = ClientReader::Kind;
    for (std::size_t i = 0; i < events.size(); ++i) {
        const Seen& event = events[i];
        const bool first = i == 0;
        if ((event.kind == K::opened || event.kind == K::refused) != first) __builtin_trap();
        if (!first && events[0].kind != K::opened) __builtin_trap();
        const bool last = i + 1 == events.size();
        if (!last &&
            (event.kind == K::refused || event.kind == K::close || event.kind == K::fail)) {
            __builtin_trap();  // nothing after the end
        }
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
                if (event.payload.size() > kMaxControlPayload) __builtin_trap();
                break;
            case K::fail:
                if (event.code != 1002 && event.code != 1007 && event.code != 1009)
                    __builtin_trap();
                break;
            case K::opened:
            case K::refused:
                break;
            case K::needMore:
                __builtin_trap();
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::size_t piece = data[0] % 16 + 1;
    const std::string bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
    const std::vector<Seen> whole = read(bytes, bytes.size() + 1);
    if (read(bytes, piece) != whole) __builtin_trap();
    check(whole);
    return 0;
}
