// Feeds arbitrary text to every decoder of relay messages: none may crash, hang or leak, and
// whatever they accept must encode back to something they accept again.
#include "protocol/model/wire.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto message = bexel::parseObject(text);
    if (!message) return 0;

    bexel::hasProtocolVersion(*message);
    bexel::clampPeers(bexel::intMember(*message, "peers").value);
    if (const auto event = bexel::BexelEvent::fromJson(*message)) {
        const auto again = bexel::parseObject(bexel::encodeForwardedBeat(*event, 0));
        if (!again || bexel::BexelEvent::fromJson(*again) != event) std::abort();
    }
    if (const auto join = bexel::decodeJoin(*message)) {
        const auto again = bexel::parseObject(bexel::encodeJoin(join->group, join->device));
        if (!again || !bexel::decodeJoin(*again)) std::abort();
    }
    return 0;
}
