/*
 * Encodes Value trees into the tagged binary format and decodes them back. Encoding writes a tag
 * byte, then either a fixed-width little-endian payload or a size followed by content, and
 * recurses into lists and maps. Decoding goes through a Reader that holds the byte view, a moving
 * offset and the first error message. Each read checks the bytes left before touching them, and
 * failures unwind as nullopt up to decodeFrom, which commits the offset only on success.
 * isValidUtf8 serves both the reader's text check and outside callers.
 */
#include "standard_codec.h"

#include <bit>
#include <cstring>
#include <utility>

namespace bexel {

namespace {

// These numbers are the wire format itself; any tag not listed here, such as 5 or 8, decodes as an
// unknown type byte.
enum Tag : std::uint8_t {
    kNull = 0,
    kTrue = 1,
    kFalse = 2,
    kInt32 = 3,
    kInt64 = 4,
    kDouble = 6,
    kString = 7,
    kList = 12,
    kMap = 13,
};

// Shifts an unsigned copy so the low byte goes first; the conversion keeps the two's complement
// bits, e.g. int32 -2 is written FE FF FF FF.
template <class T>
void putLittleEndian(Bytes& out, T value) {
    using U = std::make_unsigned_t<T>;
    U u = static_cast<U>(value);
    for (std::size_t i = 0; i < sizeof(T); ++i)
        out.push_back(static_cast<std::uint8_t>(u >> (8 * i)));
}

// Picks the shortest form: 253 is the single byte FD, 254 becomes 254 then FE 00, and 70000
// becomes 255 then 70 11 01 00.
void putSize(Bytes& out, std::size_t size) {
    if (size < 254) {
        out.push_back(static_cast<std::uint8_t>(size));
    } else if (size <= 0xFFFF) {
        out.push_back(254);
        putLittleEndian(out, static_cast<std::uint16_t>(size));
    } else {
        out.push_back(255);
        putLittleEndian(out, static_cast<std::uint32_t>(size));
    }
}

// Text is its byte length as a size, then the bytes as they are.
void putString(Bytes& out, const std::string& s) {
    putSize(out, s.size());
    out.insert(out.end(), s.begin(), s.end());
}

// A cursor over one byte view; every read helper moves offset_ past what it consumed, or records
// the failure through fail and returns false or nullopt.
class Reader {
  public:
    Reader(ByteView bytes, std::size_t offset) : bytes_(bytes), offset_(offset) {}

    std::size_t offset() const { return offset_; }
    std::size_t remaining() const { return bytes_.size() - offset_; }
    const std::string& error() const { return error_; }

    // Recurses with depth + 1 for list items, map keys and map values; the top call passes 0, so a
    // value nested 65 levels below the top is refused.
    std::optional<Value> value(int depth) {
        if (depth > standard_codec::kMaxDepth) return fail("nesting too deep");
        std::uint8_t tag;
        if (!byte(tag)) return std::nullopt;
        switch (tag) {
            case kNull:
                return Value();
            case kTrue:
                return Value(true);
            case kFalse:
                return Value(false);
            case kInt32: {
                std::uint32_t u;
                if (!littleEndian(u)) return std::nullopt;
                // The cast reinterprets the unsigned bits as two's complement, so FF FF FF FF
                // reads back as -1.
                return Value(static_cast<std::int32_t>(u));
            }
            case kInt64: {
                std::uint64_t u;
                if (!littleEndian(u)) return std::nullopt;
                return Value(static_cast<std::int64_t>(u));
            }
            case kDouble: {
                std::uint64_t u;
                if (!littleEndian(u)) return std::nullopt;
                // bit_cast restores exactly the bits encodeTo wrote from the double.
                return Value(std::bit_cast<double>(u));
            }
            case kString: {
                std::string s;
                if (!string(s)) return std::nullopt;
                return Value(std::move(s));
            }
            case kList: {
                std::size_t n;
                if (!count(n)) return std::nullopt;
                Value::List list;
                // The reserve is bounded because count has already capped n at the number of bytes
                // left.
                list.reserve(n);
                for (std::size_t i = 0; i < n; ++i) {
                    auto item = value(depth + 1);
                    if (!item) return std::nullopt;
                    list.push_back(std::move(*item));
                }
                return Value(std::move(list));
            }
            case kMap: {
                std::size_t n;
                if (!count(n)) return std::nullopt;
                Value::Map map;
                for (std::size_t i = 0; i < n; ++i) {
                    auto key = value(depth + 1);
                    if (!key) return std::nullopt;
                    // Keys are read as full values, so a key of another type is decoded first and
                    // only then refused.
                    const std::string* text = key->get<std::string>();
                    if (!text) return fail("map key is not text");
                    auto item = value(depth + 1);
                    if (!item) return std::nullopt;
                    // On a duplicate key emplace leaves the map unchanged and returns false in
                    // second, which becomes the error.
                    if (!map.emplace(*text, std::move(*item)).second)
                        return fail("map key repeated");
                }
                return Value(std::move(map));
            }
            default:
                return fail("unknown type byte " + std::to_string(tag));
        }
    }

  private:
    // Only the first message is kept; later fail calls from outer levels of the same failure would
    // otherwise overwrite the precise one. The byte offset is where reading stood when it failed.
    std::nullopt_t fail(std::string message) {
        if (error_.empty()) error_ = message + " at byte " + std::to_string(offset_);
        return std::nullopt;
    }

    bool byte(std::uint8_t& b) {
        if (remaining() < 1) {
            fail("unexpected end");
            return false;
        }
        b = bytes_[offset_++];
        return true;
    }

    template <class U>
    bool littleEndian(U& u) {
        // Assembles the value low byte first, and offset_ moves only after every byte has been
        // read.
        if (remaining() < sizeof(U)) {
            fail("unexpected end");
            return false;
        }
        u = 0;
        for (std::size_t i = 0; i < sizeof(U); ++i)
            u |= static_cast<U>(bytes_[offset_ + i]) << (8 * i);
        offset_ += sizeof(U);
        return true;
    }

    // Reads the three forms putSize writes, and also longer forms than needed, e.g. 254 05 00
    // reads as 5.
    bool size(std::size_t& n) {
        std::uint8_t first;
        if (!byte(first)) return false;
        if (first < 254) {
            n = first;
        } else if (first == 254) {
            std::uint16_t u;
            if (!littleEndian(u)) return false;
            n = u;
        } else {
            std::uint32_t u;
            if (!littleEndian(u)) return false;
            n = u;
        }
        return true;
    }

    // An element count: every element takes at least one byte, so a count beyond the bytes left
    // is malformed; this also keeps hostile sizes from reserving memory.
    bool count(std::size_t& n) {
        if (!size(n)) return false;
        if (n > remaining()) {
            fail("count runs past the end");
            return false;
        }
        return true;
    }

    // The text is checked before offset_ moves, so the failure message points at the first byte of
    // the text.
    bool string(std::string& s) {
        std::size_t n;
        if (!size(n)) return false;
        if (n > remaining()) {
            fail("text runs past the end");
            return false;
        }
        s.assign(reinterpret_cast<const char*>(bytes_.data() + offset_), n);
        if (!isValidUtf8(s)) {
            fail("text is not UTF-8");
            return false;
        }
        offset_ += n;
        return true;
    }

    ByteView bytes_;
    std::size_t offset_;
    std::string error_;
};

}  // namespace

// Takes the sequence length from the lead byte's high bits, then folds in six bits from each
// continuation byte; e.g. C3 A9 gives extra 1 and cp (0x03 << 6) | 0x29 = 0xE9.
bool isValidUtf8(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size()) {
        auto c = static_cast<unsigned char>(text[i]);
        std::size_t extra;
        char32_t cp;
        if (c < 0x80) {
            ++i;
            continue;
        } else if ((c & 0xE0) == 0xC0) {
            extra = 1;
            cp = c & 0x1F;
        } else if ((c & 0xF0) == 0xE0) {
            extra = 2;
            cp = c & 0x0F;
        } else if ((c & 0xF8) == 0xF0) {
            extra = 3;
            cp = c & 0x07;
        } else {
            // Stray continuation bytes (80 to BF) and bytes F8 to FF cannot start a sequence.
            return false;
        }
        // The last continuation byte sits at i + extra, so that index must lie inside the text.
        if (i + extra >= text.size()) return false;
        for (std::size_t k = 1; k <= extra; ++k) {
            auto cc = static_cast<unsigned char>(text[i + k]);
            if ((cc & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (cc & 0x3F);
        }
        // Overlong forms, surrogates and values past U+10FFFF are not UTF-8.
        static constexpr char32_t kMinimum[] = {0, 0x80, 0x800, 0x10000};
        // E.g. C0 80 folds to cp 0, which is below kMinimum[1] of 0x80, so it is refused as
        // overlong.
        if (cp < kMinimum[extra] || (cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF) return false;
        i += extra + 1;
    }
    return true;
}

namespace standard_codec {

// Appends instead of replacing, so several values can be written one after another into one
// buffer, as the method codec does.
void encodeTo(Bytes& out, const Value& value) {
    switch (value.type()) {
        case Value::Type::Null:
            out.push_back(kNull);
            break;
        case Value::Type::Bool:
            out.push_back(*value.get<bool>() ? kTrue : kFalse);
            break;
        case Value::Type::Int32:
            out.push_back(kInt32);
            putLittleEndian(out, *value.get<std::int32_t>());
            break;
        case Value::Type::Int64:
            out.push_back(kInt64);
            putLittleEndian(out, *value.get<std::int64_t>());
            break;
        case Value::Type::Double:
            out.push_back(kDouble);
            putLittleEndian(out, std::bit_cast<std::uint64_t>(*value.get<double>()));
            break;
        case Value::Type::String:
            out.push_back(kString);
            putString(out, *value.get<std::string>());
            break;
        case Value::Type::List:
            out.push_back(kList);
            // List and map sizes count elements, not bytes.
            putSize(out, value.get<Value::List>()->size());
            for (const Value& item : *value.get<Value::List>()) encodeTo(out, item);
            break;
        case Value::Type::Map:
            out.push_back(kMap);
            putSize(out, value.get<Value::Map>()->size());
            // Keys go out as tagged text values, in the map's sorted order, which is the shape the
            // reader requires for keys.
            for (const auto& [key, item] : *value.get<Value::Map>()) {
                out.push_back(kString);
                putString(out, key);
                encodeTo(out, item);
            }
            break;
    }
}

Bytes encode(const Value& value) {
    Bytes out;
    encodeTo(out, value);
    return out;
}

// offset is written back only on success, so a failed read leaves it where it was and the reader's
// message goes to error.
std::optional<Value> decodeFrom(ByteView bytes, std::size_t& offset, std::string* error) {
    Reader reader(bytes, offset);
    auto value = reader.value(0);
    if (!value) {
        if (error) *error = reader.error();
        return std::nullopt;
    }
    offset = reader.offset();
    return value;
}

std::optional<Value> decode(ByteView bytes, std::string* error) {
    std::size_t offset = 0;
    auto value = decodeFrom(bytes, offset, error);
    // Decoding a whole buffer: a valid value followed by anything else is refused, with the offset
    // where the extra bytes start.
    if (value && offset != bytes.size()) {
        if (error) *error = "bytes left after the value at byte " + std::to_string(offset);
        return std::nullopt;
    }
    return value;
}

}  // namespace standard_codec
}  // namespace bexel
