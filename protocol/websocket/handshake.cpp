/*
 * Builds a client's WebSocket upgrade request and checks the server's answer. makeKey
 * base64-encodes a nonce into the Sec-WebSocket-Key. acceptFor derives the matching
 * Sec-WebSocket-Accept from SHA-1 over the key and the fixed GUID, and UpgradeResponseReader
 * stores that expected value when it is built. feed collects the response head up to
 * kMaxResponseHead bytes, leaves any bytes after the blank line in `input`, and has decide check
 * the status line and headers once. After accepted or refused, feed returns that state again
 * without taking input, and the buffered head is freed.
 */
#include "protocol/websocket/handshake.h"

// Boost's SHA-1 and base64 are internal helpers of Boost.UUID and Boost.Beast (header-only, no
// Asio behind them); the handshake needs nothing more of either hash or encoding.
#include <boost/beast/core/detail/base64.hpp>
#include <boost/uuid/detail/sha1.hpp>

#include <algorithm>
#include <cctype>
#include <vector>

namespace bexel::websocket {
namespace {

namespace base64 = boost::beast::detail::base64;

// The fixed GUID RFC 6455 appends to every key before hashing.
constexpr std::string_view kAcceptGuid = "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";
constexpr std::string_view kEndOfHead = "\r\n\r\n";

std::string encode(const void* bytes, std::size_t size) {
    std::string out(base64::encoded_size(size), '\0');
    // encoded_size is an upper bound; encode returns how much it wrote, so the resize trims the
    // string to that.
    out.resize(base64::encode(out.data(), bytes, size));
    return out;
}

bool isBase64Digit(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '/';
}

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    // The four-iterator std::equal also compares lengths, so texts of different lengths never
    // match.
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        return std::tolower(static_cast<unsigned char>(x)) ==
               std::tolower(static_cast<unsigned char>(y));
    });
}

std::string_view trim(std::string_view text) {
    const auto space = [](char c) { return c == ' ' || c == '\t'; };
    while (!text.empty() && space(text.front())) text.remove_prefix(1);
    while (!text.empty() && space(text.back())) text.remove_suffix(1);
    return text;
}

// Whether a comma-separated header value lists `token`.
bool listsToken(std::string_view list, std::string_view token) {
    while (!list.empty()) {
        const std::size_t comma = list.find(',');
        // With no comma, substr takes the rest; "keep-alive, Upgrade" matches "upgrade" on its
        // second item.
        if (equalsIgnoringCase(trim(list.substr(0, comma)), token)) return true;
        if (comma == std::string_view::npos) break;
        list.remove_prefix(comma + 1);
    }
    return false;
}

}  // namespace

std::string makeKey(const KeyNonce& nonce) {
    return encode(nonce.data(), nonce.size());
}

bool isValidKey(std::string_view key) {
    // 16 bytes are 22 digits and "==", and the last digit carries only 2 bits of them.
    if (key.size() != 24 || key.substr(22) != "==") return false;
    if (!std::all_of(key.begin(), key.begin() + 22, isBase64Digit)) return false;
    const char last = key[21];
    // These four are the digits whose low four bits are zero (values 0, 16, 32, 48), so only the
    // canonical spelling passes.
    return last == 'A' || last == 'Q' || last == 'g' || last == 'w';
}

std::string acceptFor(std::string_view key) {
    boost::uuids::detail::sha1 sha1;
    sha1.process_bytes(key.data(), key.size());
    sha1.process_bytes(kAcceptGuid.data(), kAcceptGuid.size());
    boost::uuids::detail::sha1::digest_type words;
    sha1.get_digest(words);
    std::array<std::uint8_t, 20> digest{};
    for (std::size_t i = 0; i < digest.size(); ++i) {
        // Each 32-bit digest word gives four bytes, most significant first: i = 5 takes word 1
        // shifted right by 16.
        digest[i] = static_cast<std::uint8_t>(words[i / 4] >> (24 - 8 * (i % 4)));
    }
    return encode(digest.data(), digest.size());
}

std::string upgradeRequest(std::string_view host, std::string_view target, std::string_view key) {
    std::string request;
    request.append("GET ").append(target).append(" HTTP/1.1\r\n");
    request.append("Host: ").append(host).append("\r\n");
    request.append("Upgrade: websocket\r\nConnection: Upgrade\r\n");
    request.append("Sec-WebSocket-Key: ").append(key).append("\r\n");
    // The empty line ends the request head.
    request.append("Sec-WebSocket-Version: 13\r\n\r\n");
    return request;
}

UpgradeResponseReader::UpgradeResponseReader(std::string_view key)
    : expectedAccept_(acceptFor(key)) {}

UpgradeResponseReader::State UpgradeResponseReader::feed(std::span<char>& input) {
    if (state_ != State::needMore) return state_;
    // Look for the blank line only where it can end: in the new bytes or across the seam.
    const std::size_t from = head_.size() < 3 ? 0 : head_.size() - 3;
    const std::size_t room = kMaxResponseHead - head_.size();
    // Only what fits under the limit is taken; the rest stays in `input`.
    const std::size_t taken = std::min(input.size(), room);
    head_.append(input.data(), taken);
    const std::size_t end = head_.find(kEndOfHead, from);
    if (end == std::string::npos) {
        input = input.subspan(taken);
        // The head hit the limit without a blank line.
        if (head_.size() >= kMaxResponseHead) return refuse("response head too long");
        return state_;
    }
    const std::size_t headSize = end + kEndOfHead.size();
    // Gives back what was taken beyond the blank line: with 10 bytes held, 50 taken and the head
    // ending at 40, head_ holds 60, so 20 go back and 30 are consumed.
    input = input.subspan(taken - (head_.size() - headSize));
    // One CRLF kept per line lets decide split every line, the status line included, on CRLF.
    head_.resize(headSize - 2);  // each line keeps its CRLF; the blank one goes
    state_ = decide();
    // The views decide built into head_ are no longer used once it returns.
    std::string().swap(head_);
    return state_;
}

UpgradeResponseReader::State UpgradeResponseReader::decide() {
    std::vector<std::string_view> lines;
    // Every line ends with CRLF after the resize in feed, so `end` is never npos and at least one
    // line exists.
    for (std::string_view rest = head_; !rest.empty();) {
        const std::size_t end = rest.find("\r\n");
        lines.push_back(rest.substr(0, end));
        rest.remove_prefix(end + 2);
    }
    const std::string_view status = lines.front();
    constexpr std::string_view kVersion = "HTTP/1.1 ";
    if (!status.starts_with(kVersion)) return refuse("not an HTTP/1.1 response");
    const std::string_view code = status.substr(kVersion.size(), 3);
    if (code != "101" ||
        (status.size() > kVersion.size() + 3 && status[kVersion.size() + 3] != ' ')) {
        return refuse("status " + std::string(code) + ", not 101");
    }
    bool upgrade = false;
    bool connection = false;
    int accepts = 0;
    bool acceptMatches = false;
    for (auto line = lines.begin() + 1; line != lines.end(); ++line) {
        const std::size_t colon = line->find(':');
        // A line starting with a space or tab is a folded continuation and is refused.
        if (colon == std::string_view::npos || colon == 0 || line->front() == ' ' ||
            line->front() == '\t') {
            return refuse("malformed header line");
        }
        const std::string_view name = line->substr(0, colon);
        const std::string_view value = trim(line->substr(colon + 1));
        if (equalsIgnoringCase(name, "Upgrade")) {
            // The last Upgrade header decides.
            upgrade = equalsIgnoringCase(value, "websocket");
        } else if (equalsIgnoringCase(name, "Connection")) {
            // Connection may be repeated; any one listing upgrade suffices.
            connection = connection || listsToken(value, "upgrade");
        } else if (equalsIgnoringCase(name, "Sec-WebSocket-Accept")) {
            ++accepts;
            // Counted so a repeated header is refused even when one copy matches; the value is
            // compared case-sensitively.
            acceptMatches = value == expectedAccept_;
        } else if (equalsIgnoringCase(name, "Sec-WebSocket-Extensions") ||
                   equalsIgnoringCase(name, "Sec-WebSocket-Protocol")) {
            // The request offers no extensions or subprotocols, so an answer naming either is
            // refused.
            return refuse(std::string(name) + " that was not offered");
        }
    }
    if (!upgrade) return refuse("no Upgrade: websocket");
    if (!connection) return refuse("no Connection: upgrade");
    if (accepts != 1)
        return refuse(accepts == 0 ? "no Sec-WebSocket-Accept" : "two Sec-WebSocket-Accept");
    if (!acceptMatches) return refuse("wrong Sec-WebSocket-Accept");
    return State::accepted;
}

UpgradeResponseReader::State UpgradeResponseReader::refuse(std::string why) {
    refusal_ = std::move(why);
    state_ = State::refused;
    std::string().swap(head_);
    return state_;
}

}  // namespace bexel::websocket
