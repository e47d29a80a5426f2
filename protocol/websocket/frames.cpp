/*
 * Reads and writes RFC 6455 frames. FrameReader::next loops: readHeader gathers a header across
 * calls in header_, checks it and sets the per-frame state, then readControl or readData consumes
 * the payload, unmasking it in place. Control payloads go to control_ while message_ keeps a
 * fragmented message, so a control frame can arrive between fragments. Text payloads are UTF-8
 * checked piece by piece as they arrive. Once ended_ is set by a close or a failure, next gives
 * needMore without touching input. The writers emit a shortest-form header and an unmasked or
 * masked payload.
 */
#include "protocol/websocket/frames.h"

#include <algorithm>

namespace bexel::websocket {
namespace {

bool isControl(Opcode opcode) {
    // Opcodes 0x8 to 0xF have bit 3 set.
    return (static_cast<std::uint8_t>(opcode) & 0x8) != 0;
}

bool isKnown(std::uint8_t opcode) {
    // The reserved 0x3 to 0x7 and 0xB to 0xF fail the connection.
    return opcode <= 0x2 || (opcode >= 0x8 && opcode <= 0xA);
}

std::uint64_t bigEndian(const std::uint8_t* bytes, std::size_t count) {
    std::uint64_t value = 0;
    // The bytes 0x01 0x00 give 256.
    for (std::size_t i = 0; i < count; ++i) value = value << 8 | bytes[i];
    return value;
}

}  // namespace

bool isValidCloseCode(std::uint16_t code) {
    // 1004 to 1006, 1014 to 2999 and everything from 5000 up are refused.
    if (code >= 1000 && code <= 1003) return true;
    if (code >= 1007 && code <= 1013) return true;
    return code >= 3000 && code <= 4999;
}

FrameReader::Event FrameReader::fail(std::uint16_t code) {
    // Setting ended_ makes every later next() give needMore.
    ended_ = true;
    return {Kind::fail, {}, code};
}

void FrameReader::releaseMemory() {
    // While a frame or a fragmented message is in progress, message_ or control_ may still be
    // needed.
    if (!idle()) return;
    // Swapping with an empty string frees the capacity; clear() would keep it.
    std::string().swap(message_);
    std::string().swap(control_);
}

void FrameReader::unmask(std::span<char> bytes) {
    if (!masked_) return;
    for (char& c : bytes) {
        // maskOffset_ survives between calls, so a payload split across inputs keeps the 4-byte
        // key cycle aligned; & 3 is the offset mod 4.
        c = static_cast<char>(static_cast<std::uint8_t>(c) ^ mask_[maskOffset_++ & 3]);
    }
}

FrameReader::Event FrameReader::next(std::span<char>& input) {
    while (!ended_) {
        if (!inFrame_) {
            Event failure;
            // needMore here means the input ran out inside the header.
            if (!readHeader(input, failure)) return failure;
        }
        const Event event = isControl(opcode_) ? readControl(input) : readData(input);
        // The loop goes on only when a non-final fragment ended without an event and bytes remain,
        // so one call can cross several frames.
        if (event.kind != Kind::needMore || input.empty()) return event;
    }
    return {};
}

// Collects the header; checks it in the order RFC 6455 gives the failures. False with
// `failure` set (needMore when the input ran out, fail when the header is wrong).
bool FrameReader::readHeader(std::span<char>& input, Event& failure) {
    // Copies just enough bytes to reach `want` header bytes, leaving payload bytes in `input`;
    // false when the input ran out, with the partial header kept in header_.
    const auto take = [&](std::size_t want) {
        if (headerSize_ >= want) return true;
        const std::size_t n = std::min(want - headerSize_, input.size());
        std::copy_n(input.begin(), n, header_.begin() + static_cast<std::ptrdiff_t>(headerSize_));
        headerSize_ += n;
        input = input.subspan(n);
        return headerSize_ == want;
    };
    failure = {};
    if (!take(2)) return false;
    const std::uint8_t length7 = header_[1] & 0x7F;
    const bool masked = (header_[1] & 0x80) != 0;
    const std::size_t extended = length7 == 126 ? 2 : length7 == 127 ? 8 : 0;
    // Second byte 0xFE, for example, means masked with a 2-byte length, so the header is 2 + 2 + 4
    // = 8 bytes; 14 is the largest, 2 + 8 + 4.
    if (!take(2 + extended + (masked ? 4 : 0))) return false;
    // Reset now so the next frame's header starts fresh; header_ still holds this one's bytes for
    // the checks below.
    headerSize_ = 0;

    const std::uint8_t opcode = header_[0] & 0x0F;
    const bool final = (header_[0] & 0x80) != 0;
    const bool reserved = (header_[0] & 0x70) != 0;  // no extension is negotiated
    if (!isKnown(opcode) || reserved) {
        failure = fail(closecode::protocolError);
        return false;
    }
    opcode_ = static_cast<Opcode>(opcode);
    if (isControl(opcode_)) {
        // length7 above 125 also catches the 126 and 127 forms, so a control frame never carries
        // extended length bytes.
        if (!final || length7 > kMaxControlPayload) {
            failure = fail(closecode::protocolError);
            return false;
        }
    } else if ((opcode_ == Opcode::continuation) != fragmented_) {
        // A continuation with no message begun, or a new message before the last one ended.
        failure = fail(closecode::protocolError);
        return false;
    }
    if (masked != (sender_ == Sender::client)) {
        // Clients mask every frame; servers never do.
        failure = fail(closecode::protocolError);
        return false;
    }
    std::uint64_t length = length7;
    if (extended) {
        length = bigEndian(&header_[2], extended);
        // A 2-byte form carrying 100 fails because 100 fits in seven bits; the 8-byte form must
        // carry at least 65536.
        if (length < (extended == 2 ? 126u : 65536u)) {
            failure = fail(closecode::protocolError);  // not the shortest form
            return false;
        }
    }
    masked_ = masked;
    if (masked) {
        std::copy_n(header_.begin() + 2 + static_cast<std::ptrdiff_t>(extended), 4, mask_.begin());
    }
    maskOffset_ = 0;
    if (isControl(opcode_)) {
        control_.clear();  // the last control event's payload is no longer in use
    } else {
        if (opcode_ != Opcode::continuation) {
            messageOpcode_ = opcode_;
            messageSize_ = 0;
            message_.clear();
            // A new data message resets its size, its bytes and the UTF-8 state; a continuation
            // keeps them.
            utf8_.reset();
        }
        // Written as a subtraction because messageSize_ stays within maxMessage_, while an
        // addition could overflow with a 64-bit length: with 4096 allowed and 4000 held, a
        // 200-byte fragment fails with 1009.
        if (length > maxMessage_ - messageSize_) {
            failure = fail(closecode::tooBig);
            return false;
        }
        // While set, the next data frame must be a continuation.
        fragmented_ = !final;
    }
    final_ = final;
    remaining_ = length;
    inFrame_ = true;
    return true;
}

FrameReader::Event FrameReader::readControl(std::span<char>& input) {
    const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(remaining_, input.size()));
    // Without a partial payload held and with the whole payload present, it is handed out in
    // place; a zero-length ping takes this path with an empty payload.
    if (control_.empty() && n == remaining_) {
        // Whole in this input: use it where it lies.
        const std::span<char> payload = input.first(n);
        unmask(payload);
        input = input.subspan(n);
        inFrame_ = false;
        return controlEvent(std::string_view(payload.data(), payload.size()));
    }
    const std::span<char> piece = input.first(n);
    unmask(piece);
    control_.append(piece.data(), piece.size());
    input = input.subspan(n);
    remaining_ -= n;
    if (remaining_ > 0) return {};
    inFrame_ = false;
    return controlEvent(control_);
}

FrameReader::Event FrameReader::controlEvent(std::string_view payload) {
    switch (opcode_) {
        case Opcode::ping:
            return {Kind::ping, payload};
        case Opcode::pong:
            return {Kind::pong, payload};
        default:
            break;
    }
    // A close frame ends reading whether it is well formed or not.
    ended_ = true;
    if (payload.empty()) return {Kind::close, {}, 0};
    // One byte cannot hold a status code.
    if (payload.size() == 1) return fail(closecode::protocolError);
    const auto code = static_cast<std::uint16_t>(
        bigEndian(reinterpret_cast<const std::uint8_t*>(payload.data()), 2));
    const std::string_view reason = payload.substr(2);
    if (!isValidCloseCode(code)) return fail(closecode::protocolError);
    Utf8Check check;
    // The reason must be whole, valid UTF-8.
    if (!check.feed(reason) || !check.complete()) return fail(closecode::invalidPayload);
    return {Kind::close, reason, code};
}

FrameReader::Event FrameReader::readData(std::span<char>& input) {
    const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(remaining_, input.size()));
    const std::span<char> piece = input.first(n);
    unmask(piece);
    input = input.subspan(n);
    remaining_ -= n;
    const std::string_view bytes(piece.data(), piece.size());
    const bool text = messageOpcode_ == Opcode::text;
    // Checked piece by piece, so a bad byte fails at once, before the frame ends.
    if (text && !utf8_.feed(bytes)) return fail(closecode::invalidPayload);
    const bool whole = remaining_ == 0 && final_;
    // complete() catches a multi-byte sequence cut off at the message's end.
    if (whole && text && !utf8_.complete()) return fail(closecode::invalidPayload);
    const Kind kind = text ? Kind::text : Kind::binary;
    // In place only when nothing of this message was stored before; the payload then points into
    // `input`.
    if (whole && messageSize_ == 0 && message_.empty()) {
        // The whole message in one frame and one input: no copy.
        inFrame_ = false;
        return {kind, bytes};
    }
    message_.append(bytes);
    messageSize_ += n;
    if (remaining_ > 0) return {};
    inFrame_ = false;
    // A finished non-final fragment gives needMore, and next() reads the following header if bytes
    // remain.
    if (!final_) return {};
    messageSize_ = 0;
    return {kind, message_};  // cleared when the next message begins
}

namespace {

// The first byte (FIN and opcode) and the length in its shortest form, with the mask bit when
// a key follows.
void appendHeader(std::string& out, Opcode opcode, std::size_t size, bool masked) {
    // FIN is always set: these writers never fragment.
    out += static_cast<char>(0x80 | static_cast<std::uint8_t>(opcode));
    const char mask = masked ? static_cast<char>(0x80) : 0;
    if (size < 126) {
        // 125 takes one length byte; 126 becomes 126 then 0x00 0x7E; 70000 becomes 127 then eight
        // bytes.
        out += static_cast<char>(mask | static_cast<char>(size));
    } else if (size <= 0xFFFF) {
        out += static_cast<char>(mask | 126);
        out += static_cast<char>(size >> 8);
        out += static_cast<char>(size & 0xFF);
    } else {
        out += static_cast<char>(mask | 127);
        for (int shift = 56; shift >= 0; shift -= 8) {
            out += static_cast<char>((static_cast<std::uint64_t>(size) >> shift) & 0xFF);
        }
    }
}

}  // namespace

void appendFrame(std::string& out, Opcode opcode, std::string_view payload) {
    appendHeader(out, opcode, payload.size(), false);
    out.append(payload);
}

void appendFrame(std::string& out, Opcode opcode, std::string_view payload, MaskKey key) {
    appendHeader(out, opcode, payload.size(), true);
    // The key sits between the header and the payload.
    out.append(reinterpret_cast<const char*>(key.data()), key.size());
    const std::size_t start = out.size();
    out.append(payload);
    for (std::size_t i = 0; i < payload.size(); ++i) {
        // i & 3 cycles through the four key bytes.
        out[start + i] = static_cast<char>(static_cast<std::uint8_t>(out[start + i]) ^ key[i & 3]);
    }
}

std::string closePayload(std::uint16_t code, std::string_view reason) {
    std::string payload;
    payload += static_cast<char>(code >> 8);
    payload += static_cast<char>(code & 0xFF);
    // Two code bytes plus at most 123 reason bytes fit the 125-byte control limit.
    payload.append(reason.substr(0, kMaxControlPayload - 2));
    return payload;
}

void appendCloseFrame(std::string& out, std::uint16_t code, std::string_view reason) {
    // Unmasked, so only a server may send this frame.
    appendFrame(out, Opcode::close, closePayload(code, reason));
}

}  // namespace bexel::websocket
