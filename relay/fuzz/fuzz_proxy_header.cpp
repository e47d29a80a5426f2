// libFuzzer target for the PROXY v2 header parser: whatever the bytes, the verdict must be
// consistent with them and the reader must never be asked to read past the header's limit.

#include "relay/proxy/proxy_header.h"

#include <cstddef>
#include <cstdint>

using namespace bexel::relay::proxy;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const ParseResult result = parseHeader(std::span(data, size));
    switch (result.status) {
        case ParseResult::Status::complete:
            if (result.length < kFixedLength || result.length > size ||
                result.length > kMaxLength) {
                __builtin_trap();
            }
            // The header alone reads the same as the header with what follows it.
            if (parseHeader(std::span(data, result.length)).source != result.source) {
                __builtin_trap();
            }
            break;
        case ParseResult::Status::incomplete:
            if (result.length <= size || result.length > kMaxLength || result.source) {
                __builtin_trap();
            }
            break;
        case ParseResult::Status::invalid:
            if (!result.error || result.source) __builtin_trap();
            break;
    }
    return 0;
}
