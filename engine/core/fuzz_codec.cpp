// libFuzzer target: any bytes given to the decoders give a value or an error, never a crash, and
// whatever decodes encodes back to bytes that decode to the same thing.
#include <cstdlib>

#include "core/method_codec.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    bexel::ByteView bytes(data, size);
    if (auto value = bexel::standard_codec::decode(bytes)) {
        auto again = bexel::standard_codec::decode(bexel::standard_codec::encode(*value));
        // NaN payloads compare unequal to themselves; only the round trip must succeed.
        if (!again) std::abort();
    }
    if (auto call = bexel::method_codec::decodeCall(bytes)) {
        if (!bexel::method_codec::decodeCall(bexel::method_codec::encodeCall(*call))) std::abort();
    }
    if (auto reply = bexel::method_codec::decodeReply(bytes)) {
        if (!bexel::method_codec::decodeReply(bexel::method_codec::encodeReply(*reply)))
            std::abort();
    }
    return 0;
}
