#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "value.h"

namespace bexel {

using Bytes = std::vector<std::uint8_t>;
using ByteView = std::span<const std::uint8_t>;

// Binary encoding of a Value. Each value is one type byte followed by its payload:
//
//   0  null            (no payload)
//   1  true            (no payload)
//   2  false           (no payload)
//   3  int32           4 bytes, little-endian two's complement
//   4  int64           8 bytes, little-endian two's complement
//   6  double          8 bytes, IEEE 754 binary64, little-endian
//   7  text            size, then that many bytes of UTF-8
//   12 list            size, then that many values
//   13 map             size, then that many pairs of values: a text key, then its value
//
// A size is one byte when below 254; 254 followed by a little-endian uint16; or 255 followed by
// a little-endian uint32. Sizes are written in the shortest form; longer forms are accepted.
//
// Decoding refuses (with a message, never a crash): an unknown type byte, a payload or size that
// runs past the end, text that is not valid UTF-8, a map key that is not text, a key given twice,
// nesting deeper than kMaxDepth, and bytes left over after the value.
namespace standard_codec {

inline constexpr int kMaxDepth = 64;

Bytes encode(const Value& value);
void encodeTo(Bytes& out, const Value& value);

std::optional<Value> decode(ByteView bytes, std::string* error = nullptr);

// Reads one value at `offset` and advances it; bytes may follow. For the method codec.
std::optional<Value> decodeFrom(ByteView bytes, std::size_t& offset, std::string* error = nullptr);

}  // namespace standard_codec

bool isValidUtf8(std::string_view text);

}  // namespace bexel
