/*
 * Frames method calls and replies as sequences of standard-codec values, with a leading kind byte
 * on replies. Calls are written as two values and read back by readText and decodeFrom, which
 * share one advancing offset. Replies pick success or error by their first byte, and an empty byte
 * sequence stands for not implemented. decodeCall and decodeReply both refuse leftover bytes and
 * report through the optional error string.
 */
#include "method_codec.h"

namespace bexel::method_codec {

namespace {

constexpr std::uint8_t kSuccess = 0;
constexpr std::uint8_t kError = 1;

// Stores the message when the caller asked for one and returns nullopt, so any optional-returning
// decoder can fail in one return statement.
template <class T>
std::nullopt_t refuse(std::string* error, T message) {
    if (error) *error = std::move(message);
    return std::nullopt;
}

// Decodes one value at offset and accepts it only as text; a decode failure keeps the codec's own
// message, while a value of another type gets a message naming `what`.
std::optional<std::string> readText(ByteView bytes, std::size_t& offset, std::string* error,
                                    const char* what) {
    auto value = standard_codec::decodeFrom(bytes, offset, error);
    if (!value) return std::nullopt;
    const std::string* text = value->get<std::string>();
    if (!text) return refuse(error, std::string(what) + " is not text");
    return *text;
}

}  // namespace

Bytes encodeCall(const MethodCall& call) {
    Bytes out;
    standard_codec::encodeTo(out, Value(call.method));
    standard_codec::encodeTo(out, call.argument);
    return out;
}

std::optional<MethodCall> decodeCall(ByteView bytes, std::string* error) {
    std::size_t offset = 0;
    auto method = readText(bytes, offset, error, "method name");
    if (!method) return std::nullopt;
    auto argument = standard_codec::decodeFrom(bytes, offset, error);
    if (!argument) return std::nullopt;
    // A call is exactly two values, so anything after the argument makes the whole call malformed.
    if (offset != bytes.size()) return refuse(error, "bytes left after the call");
    return MethodCall{std::move(*method), std::move(*argument)};
}

Bytes encodeSuccess(const Value& value) {
    Bytes out{kSuccess};
    standard_codec::encodeTo(out, value);
    return out;
}

Bytes encodeError(const std::string& code, const std::string& message) {
    Bytes out{kError};
    standard_codec::encodeTo(out, Value(code));
    standard_codec::encodeTo(out, Value(message));
    // The details slot is always written as null, and decodeReply refuses anything else there.
    standard_codec::encodeTo(out, Value());
    return out;
}

Bytes encodeReply(const MethodReply& reply) {
    if (auto* success = std::get_if<MethodSuccess>(&reply)) return encodeSuccess(success->value);
    if (auto* failure = std::get_if<MethodError>(&reply))
        return encodeError(failure->code, failure->message);
    // MethodNotImplemented ends up here and is encoded as no bytes, which decodeReply reads back
    // as that kind.
    return {};
}

std::optional<MethodReply> decodeReply(ByteView bytes, std::string* error) {
    // The empty case must be checked before bytes[0] is read; an empty reply is the
    // not-implemented kind.
    if (bytes.empty()) return MethodReply{MethodNotImplemented{}};
    // Reading starts at 1, just past the kind byte.
    std::size_t offset = 1;
    MethodReply reply;
    if (bytes[0] == kSuccess) {
        auto value = standard_codec::decodeFrom(bytes, offset, error);
        if (!value) return std::nullopt;
        reply = MethodSuccess{std::move(*value)};
    } else if (bytes[0] == kError) {
        auto code = readText(bytes, offset, error, "error code");
        if (!code) return std::nullopt;
        auto message = readText(bytes, offset, error, "error message");
        if (!message) return std::nullopt;
        auto details = standard_codec::decodeFrom(bytes, offset, error);
        if (!details) return std::nullopt;
        // A non-null details value is refused instead of being silently dropped, since MethodError
        // has no place to keep it.
        if (!details->isNull()) return refuse(error, "error details are not null");
        reply = MethodError{std::move(*code), std::move(*message)};
    } else {
        return refuse(error, "unknown reply kind " + std::to_string(bytes[0]));
    }
    if (offset != bytes.size()) return refuse(error, "bytes left after the reply");
    return reply;
}

}  // namespace bexel::method_codec
