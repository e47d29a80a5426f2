// Feeds arbitrary text to the readers of invite links, pins and certificates' key fields: none may
// crash, hang or leak; an invite read must make a link that reads back as the same invite, and a
// key found must lie inside the certificate.
#include "protocol/model/invite.h"
#include "protocol/model/pin.h"

#include <cstdint>
#include <cstdlib>
#include <span>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto result = bexel::parseInvite(text);
    if (const auto* invite = std::get_if<bexel::Invite>(&result)) {
        const auto again = bexel::parseInvite(bexel::makeInvite(*invite));
        const auto* same = std::get_if<bexel::Invite>(&again);
        if (!same || *same != *invite) std::abort();
    }
    if (const auto pin = bexel::parsePin(text)) {
        if (bexel::pinText(*pin) != text) std::abort();
    }
    const std::span<const std::uint8_t> der(data, size);
    if (const auto spki = bexel::certificateSpki(der)) {
        if (spki->data() < der.data() || spki->data() + spki->size() > der.data() + der.size()) {
            std::abort();
        }
    }
    return 0;
}
