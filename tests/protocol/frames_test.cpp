#include "protocol/websocket/frames.h"
#include "protocol/fuzz/frame_pieces.h"
#include "protocol/websocket/utf8.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace bexel::websocket {

// How a failed comparison shows an event (found by argument lookup, so outside the unnamed
// namespace).
std::ostream& operator<<(std::ostream& out, const FrameSeen& seen) {
    return out << "{kind " << static_cast<int>(seen.kind) << ", \"" << seen.payload << "\", code "
               << seen.code << "}";
}

namespace {

constexpr std::size_t kMax = 4096;

// A frame as a client (masked) or a server (unmasked) writes it; the knobs make it wrong in one
// way at a time.
struct Frame {
    std::uint8_t opcode = 0x1;
    std::string payload;
    bool final = true;
    std::uint8_t reserved = 0;  // RSV1..3 as bits 0x40, 0x20, 0x10
    bool masked = true;
    int lengthForm = 0;  // 0: shortest, 16 or 64: that extended form whatever the length
    std::uint64_t declaredLength = UINT64_MAX;  // the length written, when not the real one

    std::string bytes() const {
        std::string out;
        out += static_cast<char>((final ? 0x80 : 0) | reserved | opcode);
        const std::uint64_t length = declaredLength != UINT64_MAX ? declaredLength : payload.size();
        const char mask = masked ? static_cast<char>(0x80) : 0;
        if (lengthForm == 64 || (lengthForm == 0 && length > 0xFFFF)) {
            out += static_cast<char>(mask | 127);
            for (int shift = 56; shift >= 0; shift -= 8) out += static_cast<char>(length >> shift);
        } else if (lengthForm == 16 || (lengthForm == 0 && length >= 126)) {
            out += static_cast<char>(mask | 126);
            out += static_cast<char>(length >> 8);
            out += static_cast<char>(length & 0xFF);
        } else {
            out += static_cast<char>(mask | length);
        }
        const std::uint8_t key[4] = {0x37, 0xFA, 0x21, 0x3D};
        if (masked) out.append(reinterpret_cast<const char*>(key), 4);
        for (std::size_t i = 0; i < payload.size(); ++i) {
            out += static_cast<char>(payload[i] ^ (masked ? key[i % 4] : 0));
        }
        return out;
    }
};

// Frames as one side writes them.
struct Writer {
    Sender sender;
    bool masks() const { return sender == Sender::client; }
    std::string frame(std::uint8_t opcode, std::string payload, bool final = true,
                      std::uint8_t reserved = 0, int lengthForm = 0,
                      std::uint64_t declaredLength = UINT64_MAX) const {
        return Frame{opcode,  std::move(payload), final,         reserved,
                     masks(), lengthForm,         declaredLength}
            .bytes();
    }
    std::string text(std::string payload, bool final = true) const {
        return frame(0x1, std::move(payload), final);
    }
    std::string continuation(std::string payload, bool final = true) const {
        return frame(0x0, std::move(payload), final);
    }
    std::string control(std::uint8_t opcode, std::string payload = {}) const {
        return frame(opcode, std::move(payload));
    }
};

std::string closeBody(std::uint16_t code, const std::string& reason = {}) {
    return std::string{static_cast<char>(code >> 8), static_cast<char>(code & 0xFF)} + reason;
}

using Seen = FrameSeen;

// Feeds the bytes in pieces of `piece` bytes (0: all at once) and collects the events.
std::vector<Seen> read(std::string bytes, std::size_t piece = 0, Sender sender = Sender::client) {
    FramesRead read = readInPieces(std::move(bytes), piece, sender, kMax);
    EXPECT_FALSE(read.leftInput) << "input left while the reader could go on";
    return read.events;
}

using K = FrameReader::Kind;

struct Case {
    const char* name;
    std::string bytes;
    std::vector<Seen> expected;
};

// The same table for either side's frames: only the masking differs.
std::vector<Case> cases(const Writer& w) {
    const auto text = [&w](std::string payload, bool final = true) {
        return w.text(payload, final);
    };
    const auto continuation = [&w](std::string payload, bool final = true) {
        return w.continuation(payload, final);
    };
    const auto control = [&w](std::uint8_t opcode, std::string payload = {}) {
        return w.control(opcode, payload);
    };
    const std::string longest(kMax, 'x');
    return {
        {"text", text("{\"type\":\"join\"}"), {{K::text, "{\"type\":\"join\"}"}}},
        {"empty text", text(""), {{K::text, ""}}},
        {"binary", control(0x2, "\x01\x02"), {{K::binary, "\x01\x02"}}},
        {"text of the greatest size", text(longest), {{K::text, longest}}},
        {"text over the greatest size", text(longest + "x"), {{K::fail, "", 1009}}},
        {"two messages in a row", text("a") + text("b"), {{K::text, "a"}, {K::text, "b"}}},
        {"fragments with a ping between",
         text("he", false) + control(0x9, "p") + continuation("l", false) + continuation("lo"),
         {{K::ping, "p"}, {K::text, "hello"}}},
        {"empty first fragment", text("", false) + continuation("x"), {{K::text, "x"}}},
        {"fragments over the greatest size together",
         text(std::string(kMax, 'a'), false) + continuation("b"),
         {{K::fail, "", 1009}}},
        {"pong", control(0xA, "z"), {{K::pong, "z"}}},
        {"close without a code", control(0x8), {{K::close, "", 0}}},
        {"close with code and reason",
         control(0x8, closeBody(1000, "bye")),
         {{K::close, "bye", 1000}}},
        {"close with a private code", control(0x8, closeBody(4999)), {{K::close, "", 4999}}},
        {"nothing is read after a close", control(0x8) + text("late"), {{K::close, "", 0}}},
        // Failures: the code the connection must be closed with.
        {"masked the other side's way",
         Frame{0x1, "a", true, 0, !w.masks()}.bytes(),
         {{K::fail, "", 1002}}},
        {"compressed frame (RSV1)", w.frame(0x1, "a", true, 0x40), {{K::fail, "", 1002}}},
        {"RSV2", w.frame(0x1, "a", true, 0x20), {{K::fail, "", 1002}}},
        {"RSV3 on a continuation",
         text("a", false) + w.frame(0x0, "b", true, 0x10),
         {{K::fail, "", 1002}}},
        {"reserved data opcode", control(0x3), {{K::fail, "", 1002}}},
        {"reserved control opcode", control(0xB), {{K::fail, "", 1002}}},
        {"continuation with no message", continuation("a"), {{K::fail, "", 1002}}},
        {"new message inside a fragmented one",
         text("a", false) + text("b"),
         {{K::fail, "", 1002}}},
        {"fragmented ping", w.frame(0x9, "a", false), {{K::fail, "", 1002}}},
        {"ping over 125 bytes", control(0x9, std::string(126, 'p')), {{K::fail, "", 1002}}},
        {"16-bit length under 126", w.frame(0x1, "abc", true, 0, 16), {{K::fail, "", 1002}}},
        {"64-bit length under 65536", w.frame(0x1, "abc", true, 0, 64), {{K::fail, "", 1002}}},
        {"64-bit length with the top bit",
         w.frame(0x1, "", true, 0, 64, 1ull << 63),
         {{K::fail, "", 1009}}},
        {"invalid UTF-8 in text", text("a\xC3\x28"), {{K::fail, "", 1007}}},
        {"text ending inside a character", text("a\xE2\x82"), {{K::fail, "", 1007}}},
        {"character split over fragments",
         text("\xE2\x82", false) + continuation("\xAC"),
         {{K::text, "\xE2\x82\xAC"}}},
        {"bad UTF-8 caught before the message ends", text("\xFF", false), {{K::fail, "", 1007}}},
        {"binary needs no UTF-8", control(0x2, "\xFF"), {{K::binary, "\xFF"}}},
        {"close with a one-byte payload", control(0x8, "\x03"), {{K::fail, "", 1002}}},
        {"close with invalid UTF-8 reason",
         control(0x8, closeBody(1000, "\xC0\xAF")),
         {{K::fail, "", 1007}}},
    };
}

TEST(FrameReaderTest, EitherSidesFramesGiveTheirEventsWholeOrInAnyPieces) {
    for (const Sender sender : {Sender::client, Sender::server}) {
        const char* side = sender == Sender::client ? "client" : "server";
        for (const Case& c : cases(Writer{sender})) {
            EXPECT_EQ(read(c.bytes, 0, sender), c.expected) << side << ": " << c.name;
            for (std::size_t piece : {1, 2, 3, 7}) {
                EXPECT_EQ(read(c.bytes, piece, sender), c.expected)
                    << side << ": " << c.name << ", pieces of " << piece;
            }
        }
    }
}

TEST(FrameReaderTest, CloseCodesOnTheWire) {
    const Writer client{Sender::client};
    for (std::uint16_t code : {999, 1004, 1005, 1006, 1014, 1015, 1016, 2999, 5000}) {
        EXPECT_EQ(read(client.control(0x8, closeBody(code))),
                  (std::vector<Seen>{{K::fail, "", 1002}}))
            << code;
    }
    for (std::uint16_t code : {1000, 1001, 1002, 1003, 1007, 1008, 1009, 1010, 1011, 3000}) {
        EXPECT_EQ(read(client.control(0x8, closeBody(code))),
                  (std::vector<Seen>{{K::close, "", code}}))
            << code;
    }
}

TEST(FrameReaderTest, AWholeFrameIsHandedOutInPlace) {
    std::string bytes = Writer{Sender::client}.text("in place");
    std::span<char> input(bytes);
    FrameReader reader(Sender::client, kMax);
    const FrameReader::Event event = reader.next(input);
    ASSERT_EQ(event.kind, K::text);
    EXPECT_GE(event.payload.data(), bytes.data());
    EXPECT_LT(event.payload.data(), bytes.data() + bytes.size());
    EXPECT_TRUE(reader.idle());
}

TEST(FrameReaderTest, IdleOnlyBetweenMessages) {
    const Writer client{Sender::client};
    std::string bytes = client.text("ab", false) + client.continuation("c");
    FrameReader reader(Sender::client, kMax);
    std::span<char> first(bytes.data(), 3);  // part of the first header and no more
    EXPECT_EQ(reader.next(first).kind, K::needMore);
    EXPECT_FALSE(reader.idle());
    std::span<char> rest(bytes.data() + 3, bytes.size() - 3);
    EXPECT_EQ(reader.next(rest).kind, K::text);
    EXPECT_TRUE(reader.idle());
}

TEST(FrameWriterTest, ServerFramesAreFinalUnmaskedAndShortestForm) {
    const struct {
        std::size_t size;
        std::string header;
    } lengths[] = {
        {0, std::string("\x81\x00", 2)},
        {125, "\x81\x7D"},
        {126, std::string("\x81\x7E\x00\x7E", 4)},
        {65535, "\x81\x7E\xFF\xFF"},
        {65536, std::string("\x81\x7F\x00\x00\x00\x00\x00\x01\x00\x00", 10)},
    };
    for (const auto& [size, header] : lengths) {
        std::string out;
        appendFrame(out, Opcode::text, std::string(size, 'x'));
        EXPECT_EQ(out.substr(0, header.size()), header) << size;
        EXPECT_EQ(out.size(), header.size() + size) << size;
    }
    std::string close;
    appendCloseFrame(close, 1008, "join timeout");
    EXPECT_EQ(close, std::string("\x88\x0E\x03\xF0", 4) + "join timeout");
}

TEST(FrameWriterTest, ClientFramesAreMaskedWithTheirKeyAndReadBack) {
    const MaskKey key{0x37, 0xFA, 0x21, 0x3D};
    for (const std::size_t size : {0, 5, 125, 126, 70000}) {
        std::string payload(size, '\0');
        for (std::size_t i = 0; i < size; ++i) payload[i] = static_cast<char>('a' + i % 26);
        std::string out;
        appendFrame(out, Opcode::text, payload, key);
        EXPECT_EQ(out, (Frame{0x1, payload, true, 0, true}.bytes())) << size;
        EXPECT_EQ(read(out),
                  (std::vector<Seen>{{size > kMax ? K::fail : K::text, size > kMax ? "" : payload,
                                      static_cast<std::uint16_t>(size > kMax ? 1009 : 0)}}))
            << size;
    }
    // A client's close without a status code: an empty masked close.
    std::string close;
    appendFrame(close, Opcode::close, {}, key);
    EXPECT_EQ(close, std::string("\x88\x80\x37\xFA\x21\x3D", 6));
    EXPECT_EQ(closePayload(1000, std::string(200, 'r')).size(), kMaxControlPayload);
}

TEST(Utf8CheckTest, AcceptsWellFormedTextOnly) {
    const struct {
        std::string text;
        bool valid;
    } cases[] = {
        {"plain ASCII", true},
        {"\xD0\x9D\xD0\xB5\xD1\x82 \xE2\x82\xAC \xF0\x9F\x98\x80", true},  // Cyrillic, euro, emoji
        {"\xF4\x8F\xBF\xBF", true},                                        // U+10FFFF
        {"\xC0\xAF", false},                                               // overlong slash
        {"\xE0\x80\xAF", false},                                           // overlong
        {"\xF0\x80\x80\xAF", false},                                       // overlong
        {"\xED\xA0\x80", false},                                           // a surrogate
        {"\xF4\x90\x80\x80", false},                                       // above U+10FFFF
        {"\xF5\x80\x80\x80", false},
        {"\x80", false},  // a lone continuation byte
        {"\xC3", false},  // cut short
        {"\xC3\x28", false},
    };
    for (const auto& [text, valid] : cases) {
        Utf8Check check;
        EXPECT_EQ(check.feed(text) && check.complete(), valid) << text;
        // Byte by byte, as fragments bring it.
        Utf8Check pieces;
        bool ok = true;
        for (char c : text) ok = ok && pieces.feed(std::string_view(&c, 1));
        EXPECT_EQ(ok && pieces.complete(), valid) << text;
    }
}

}  // namespace
}  // namespace bexel::websocket
