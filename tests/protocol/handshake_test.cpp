/*
 * Tests the client side of the WebSocket opening handshake: making and checking keys, deriving the
 * accept value from a key, the exact upgrade request text, and the readers that take the server's
 * response. UpgradeResponseReader is run on whole inputs and again on inputs split into small
 * pieces, so its verdict must not depend on where the bytes break. ClientReader wraps that check
 * and then turns later bytes into frame events. The tests also require that bytes after the
 * response head stay in the span for frame decoding. The expected values are the RFC sample, which
 * ties the derivation to the standard.
 */
#include "protocol/websocket/handshake.h"
#include "protocol/websocket/client_reader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace bexel::websocket {
namespace {

// RFC 6455, section 1.3: the sample nonce and its accept value.
constexpr std::string_view kSampleKey = "dGhlIHNhbXBsZSBub25jZQ==";
constexpr std::string_view kSampleAccept = "s3pPLMBiTxaQ9kYGzzhZRbK+xOo=";

// The phrase has exactly 16 characters, so copying it into the zero-initialised nonce gives the
// same bytes the RFC encoded, and no zero padding is left.
TEST(HandshakeTest, KeyAndAcceptOfTheRfcSample) {
    const std::string_view nonce = "the sample nonce";
    KeyNonce bytes{};
    std::copy(nonce.begin(), nonce.end(), bytes.begin());
    EXPECT_EQ(makeKey(bytes), kSampleKey);
    EXPECT_EQ(acceptFor(kSampleKey), kSampleAccept);
}

// Sixteen bytes encode to 22 base64 characters plus two '=' pads, so a valid key is exactly 24
// characters. The 22nd character holds two data bits and four that must be zero: 'Q' (value 16)
// passes, while 'R' (value 17) sets a spare bit.
TEST(HandshakeTest, AKeyIsTheBase64OfExactlySixteenBytes) {
    const struct {
        std::string key;
        bool valid;
    } cases[] = {
        {std::string(kSampleKey), true},       {"AAAAAAAAAAAAAAAAAAAAAA==", true},
        {"/+/+/+/+/+/+/+/+/+/+/w==", true},    {"dGhlIHNhbXBsZSBub25jZQ", false},  // no padding
        {"dGhlIHNhbXBsZSBub25jZQ=", false},   // half the padding
        {"dGhlIHNhbXBsZSBub25jZR==", false},  // bits beyond the 16th byte
        {"dGhlIHNhbXBsZSBub25j", false},      // 15 bytes
        {"dGhlIHNhbXBsZSBub25jZWE=", false},  // 17 bytes
        {"dGhlIHNhbXBsZSBub25jZQ===", false},  {"dGhlIHNhbXBsZSBub25j*Q==", false},  // not base64
        {"dGhlIHNhbXBsZSBub25jZQ==\r", false}, {"", false},
    };
    // Streaming the key into the failure message names the failing case, since the loop gives no
    // other label.
    for (const auto& [key, valid] : cases) EXPECT_EQ(isValidKey(key), valid) << key;
}

// The request is compared byte for byte and carries no Sec-WebSocket-Protocol or
// Sec-WebSocket-Extensions header, which is why the reader tests refuse a response that names
// either.
TEST(HandshakeTest, TheUpgradeRequestOffersNoSubprotocolOrExtension) {
    EXPECT_EQ(upgradeRequest("relay.example.org:8443", "/v1/ws", kSampleKey),
              "GET /v1/ws HTTP/1.1\r\n"
              "Host: relay.example.org:8443\r\n"
              "Upgrade: websocket\r\n"
              "Connection: Upgrade\r\n"
              "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n"
              "Sec-WebSocket-Version: 13\r\n\r\n");
}

// Builds a response head: the status line, header lines that already end in CRLF, and the empty
// line that ends the head.
std::string response(std::string statusLine, std::string headers) {
    return statusLine + "\r\n" + headers + "\r\n";
}

// The three headers a fitting 101 must carry, with the accept value that matches kSampleKey; some
// cases append to it to test extra or repeated headers.
const std::string kGood = "Upgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Accept: " +
                          std::string(kSampleAccept) + "\r\n";

using State = UpgradeResponseReader::State;

// Feeds the bytes in pieces of `piece` (0: at once); the state at the end and what was left.
std::pair<State, std::string> readResponse(std::string bytes, std::size_t piece = 0) {
    // Every reader is built for kSampleKey, so only kSampleAccept can match.
    UpgradeResponseReader reader(kSampleKey);
    std::string left;
    for (std::size_t offset = 0; offset < bytes.size();) {
        // With piece 0 the whole buffer goes in one call; otherwise the last piece may be shorter,
        // e.g. 10 bytes in pieces of 4 are fed as 4, 4 and 2.
        const std::size_t n = piece ? std::min(piece, bytes.size() - offset) : bytes.size();
        std::span<char> input(bytes.data() + offset, n);
        offset += n;
        reader.feed(input);
        // After feed the span holds only the bytes it did not consume, so appending it after each
        // call collects whatever was left behind the head across all pieces.
        left.append(input.data(), input.size());
    }
    return {reader.state(), left};
}

// Names and values are matched in any case, Connection may hold a list, and trailing spaces after
// the accept value are allowed. A status other than exactly 101 is refused, including 1010, as are
// HTTP/1.0, a missing or wrong header, a second accept, anything not offered, and malformed lines.
// A head longer than kMaxResponseHead is refused too, while an unended head is needMore.
TEST(UpgradeResponseReaderTest, AcceptsOnlyAFittingSwitch) {
    const struct {
        const char* name;
        std::string bytes;
        State state;
    } cases[] = {
        {"the usual answer", response("HTTP/1.1 101 Switching Protocols", kGood), State::accepted},
        {"no reason phrase", response("HTTP/1.1 101", kGood), State::accepted},
        {"names in any case, other headers, a list in Connection",
         response("HTTP/1.1 101 Switching Protocols",
                  "server: x\r\nUPGRADE: WebSocket\r\nconnection: keep-alive, upgrade\r\n"
                  "sec-websocket-accept:" +
                      std::string(kSampleAccept) + "  \r\n"),
         State::accepted},
        {"403", response("HTTP/1.1 403 Forbidden", kGood), State::refused},
        {"200", response("HTTP/1.1 200 OK", kGood), State::refused},
        {"1010", response("HTTP/1.1 1010 Odd", kGood), State::refused},
        {"HTTP/1.0", response("HTTP/1.0 101 Switching Protocols", kGood), State::refused},
        {"no Upgrade",
         response("HTTP/1.1 101 x", "Connection: Upgrade\r\nSec-WebSocket-Accept: " +
                                        std::string(kSampleAccept) + "\r\n"),
         State::refused},
        {"Upgrade of another protocol",
         response("HTTP/1.1 101 x",
                  "Upgrade: h2c\r\nConnection: Upgrade\r\n"
                  "Sec-WebSocket-Accept: " +
                      std::string(kSampleAccept) + "\r\n"),
         State::refused},
        {"no Connection",
         response("HTTP/1.1 101 x", "Upgrade: websocket\r\nSec-WebSocket-Accept: " +
                                        std::string(kSampleAccept) + "\r\n"),
         State::refused},
        {"no accept", response("HTTP/1.1 101 x", "Upgrade: websocket\r\nConnection: Upgrade\r\n"),
         State::refused},
        {"a wrong accept",
         response("HTTP/1.1 101 x",
                  "Upgrade: websocket\r\nConnection: Upgrade\r\n"
                  "Sec-WebSocket-Accept: dGhlIHNhbXBsZSBub25jZQ==\r\n"),
         State::refused},
        {"two accepts",
         response("HTTP/1.1 101 x",
                  kGood + "Sec-WebSocket-Accept: " + std::string(kSampleAccept) + "\r\n"),
         State::refused},
        {"an extension not offered",
         response("HTTP/1.1 101 x", kGood + "Sec-WebSocket-Extensions: permessage-deflate\r\n"),
         State::refused},
        {"a subprotocol not offered",
         response("HTTP/1.1 101 x", kGood + "Sec-WebSocket-Protocol: chat\r\n"), State::refused},
        {"a folded header line", response("HTTP/1.1 101 x", kGood + " folded\r\n"), State::refused},
        {"a line without a colon", response("HTTP/1.1 101 x", kGood + "junk\r\n"), State::refused},
        {"not HTTP", "\x16\x03\x01\r\n\r\n", State::refused},
        {"a head that goes on and on", "HTTP/1.1 101 x\r\n" + std::string(kMaxResponseHead, 'a'),
         State::refused},
        {"a head not ended yet", "HTTP/1.1 101 x\r\n" + kGood, State::needMore},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(readResponse(c.bytes).first, c.state) << c.name;
        // Each case runs again in pieces of 1, 2 and 5 bytes, so a CRLF or a header name split
        // across calls must still give the same state.
        for (std::size_t piece : {1, 2, 5}) {
            EXPECT_EQ(readResponse(c.bytes, piece).first, c.state)
                << c.name << ", pieces of " << piece;
        }
    }
}

// The head here is 129 bytes, so pieces of 100 split it at byte 100 and the second piece holds its
// end together with the frames. feed must stop exactly at the head's end and leave the frames
// untouched.
TEST(UpgradeResponseReaderTest, BytesBehindTheHeadStayForTheFrames) {
    const std::string frames = "\x81\x02hi";
    for (std::size_t piece : {0, 1, 3, 100}) {
        const auto [state, left] =
            readResponse(response("HTTP/1.1 101 Switching Protocols", kGood) + frames, piece);
        EXPECT_EQ(state, State::accepted) << piece;
        EXPECT_EQ(left, frames) << piece;
    }
}

// next consumes from the span and gives one event per call: opened for the accepted head, then one
// event per frame, and then fail for the masked close. needMore ends the loop.
TEST(ClientReaderTest, GivesOpenedThenTheServersFrames) {
    std::string bytes = response("HTTP/1.1 101 Switching Protocols", kGood);
    appendFrame(bytes, Opcode::text, "{\"type\":\"joined\"}");
    appendFrame(bytes, Opcode::ping, "p");
    bytes += std::string("\x88\x80\x01\x02\x03\x04", 6);  // a masked close: servers never mask

    ClientReader reader(kSampleKey, 4096);
    std::span<char> input(bytes);
    std::vector<std::pair<ClientReader::Kind, std::string>> events;
    for (;;) {
        const ClientReader::Event event = reader.next(input);
        if (event.kind == ClientReader::Kind::needMore) break;
        events.emplace_back(event.kind, std::string(event.payload));
    }
    using K = ClientReader::Kind;
    const std::vector<std::pair<K, std::string>> expected{
        {K::opened, ""}, {K::text, "{\"type\":\"joined\"}"}, {K::ping, "p"}, {K::fail, ""}};
    EXPECT_EQ(events, expected);
}

// A refusal is reported once, with a reason naming the status. After it the reader gives needMore
// even though frame bytes follow, so nothing behind a refused head is read as a frame.
TEST(ClientReaderTest, ARefusalIsGivenOnceWithItsReason) {
    std::string bytes = response("HTTP/1.1 404 Not Found", "Content-Length: 0\r\n") + "\x81\x01x";
    ClientReader reader(kSampleKey, 4096);
    std::span<char> input(bytes);
    const ClientReader::Event refused = reader.next(input);
    EXPECT_EQ(refused.kind, ClientReader::Kind::refused);
    EXPECT_EQ(refused.payload, "status 404, not 101");
    EXPECT_EQ(reader.next(input).kind, ClientReader::Kind::needMore);
    EXPECT_FALSE(reader.isOpen());
}

}  // namespace
}  // namespace bexel::websocket
