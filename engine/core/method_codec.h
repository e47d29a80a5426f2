#pragma once

#include <optional>
#include <string>
#include <variant>

#include "standard_codec.h"

namespace bexel {

struct MethodCall {
    std::string method;
    Value argument;  // null when the call has none
};

// The three kinds of reply. Success carries a value; a null value means "no value".
struct MethodSuccess {
    Value value;
};
struct MethodError {
    std::string code;
    std::string message;
};
struct MethodNotImplemented {};

using MethodReply = std::variant<MethodSuccess, MethodError, MethodNotImplemented>;

// Method calls and replies on top of the standard codec:
//
//   call            the method name as a text value, then the argument value
//   success         byte 0, then the value (null for no value)
//   error           byte 1, then the code as text, the message as text, then null (no details)
//   not implemented no bytes at all
//
// Decoding refuses anything else, with a message; bytes after the last value are refused too.
namespace method_codec {

Bytes encodeCall(const MethodCall& call);
std::optional<MethodCall> decodeCall(ByteView bytes, std::string* error = nullptr);

Bytes encodeReply(const MethodReply& reply);
Bytes encodeSuccess(const Value& value);
Bytes encodeError(const std::string& code, const std::string& message);
std::optional<MethodReply> decodeReply(ByteView bytes, std::string* error = nullptr);

}  // namespace method_codec
}  // namespace bexel
