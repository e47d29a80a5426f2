#pragma once

#include "protocol/model/pin.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace bexel {

// What a link `bexel://join?group=UUID&relay=URL&pin=sha256/BASE64` offers: a group on a relay,
// and the key that relay is trusted by when its chain does not verify.
struct Invite {
    std::string group;
    std::string relay;  // the default endpoint when the link names none
    std::optional<Pin> pin;

    friend bool operator==(const Invite&, const Invite&) = default;
};

// Longer texts are not links, whatever they hold.
inline constexpr std::size_t kMaxInviteBytes = 2048;

enum class InviteError {
    tooLong,
    notALink,  // not a URI, another scheme, or not "join"
    badGroup,  // missing, repeated, or not an identifier
    badRelay,  // empty, repeated, or not an endpoint
    badPin,    // empty, repeated, or not a pin
};

// The invite of a link. Strict: the scheme `bexel` and the authority `join` (any case, without
// port or user), an empty path or "/", no fragment; `group` once and an identifier; `relay` at
// most once, percent-decoded, and an endpoint; `pin` at most once and a pin. Parameters of other
// names are ignored, so that later versions can add some.
std::variant<Invite, InviteError> parseInvite(std::string_view link);

// The link of an invite: `relay` only when it is not the default endpoint, `pin` when there is
// one. parseInvite gives the invite back.
std::string makeInvite(const Invite& invite);

// Whether the text looks meant as a link rather than a group code: it starts with "bexel:".
bool looksLikeInvite(std::string_view text);

}  // namespace bexel
