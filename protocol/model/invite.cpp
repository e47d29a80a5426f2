#include "protocol/model/invite.h"

#include "protocol/model/endpoint.h"
#include "protocol/model/ids.h"

#include <boost/url/encode.hpp>
#include <boost/url/grammar/ci_string.hpp>
#include <boost/url/parse.hpp>
#include <boost/url/rfc/unreserved_chars.hpp>
#include <boost/url/url_view.hpp>

namespace bexel {
namespace {

constexpr std::string_view kScheme = "bexel";
constexpr std::string_view kJoin = "join";

// A parameter that may appear at most once: its decoded value, or whether it was repeated.
struct Once {
    std::optional<std::string> value;
    bool repeated = false;

    // A second occurrence marks the parameter as repeated. The later value replaces the earlier
    // one, but it is never used, because a repeated parameter is refused.
    void take(std::string value_) {
        if (value) repeated = true;
        value = std::move(value_);
    }
};

// Query values keep ":", "/" and "@" readable (RFC 3986 allows them there); "&", "=", "+", "#"
// and the rest are encoded, so that no reader splits or decodes them otherwise.
constexpr auto kValueChars = boost::urls::unreserved_chars + ":/@";

}  // namespace

std::variant<Invite, InviteError> parseInvite(std::string_view link) {
    // Checked before parsing, so an overlong text is never parsed.
    if (link.size() > kMaxInviteBytes) return InviteError::tooLong;
    const auto parsed = boost::urls::parse_uri(link);
    if (!parsed) return InviteError::notALink;
    const boost::urls::url_view& uri = *parsed;
    namespace grammar = boost::urls::grammar;
    const bool shaped =
        grammar::ci_is_equal(uri.scheme(), kScheme) && uri.has_authority() && !uri.has_userinfo() &&
        !uri.has_port() && uri.host_type() == boost::urls::host_type::name &&
        grammar::ci_is_equal(uri.encoded_host(), kJoin) &&
        (uri.encoded_path().empty() || uri.encoded_path() == "/") && !uri.has_fragment();
    if (!shaped) return InviteError::notALink;

    Once group;
    Once relay;
    Once pin;
    // A "+" stays a "+": the pin's base64 may hold one, and nothing here is form-encoded.
    boost::urls::encoding_opts literalPlus;
    literalPlus.space_as_plus = false;
    for (const auto param : uri.params(literalPlus)) {
        Once* slot = param.key == "group"   ? &group
                     : param.key == "relay" ? &relay
                     : param.key == "pin"   ? &pin
                                            : nullptr;
        // Keys match case-sensitively. A key with no "=" counts as present with an empty value, so
        // "group" alone still reaches the group check.
        if (slot) slot->take(param.has_value ? param.value : std::string());
    }

    if (!group.value || group.repeated || !isId(*group.value)) return InviteError::badGroup;
    // A link without a relay gets the default endpoint, which makeInvite leaves out again.
    Invite invite{*group.value, std::string(kDefaultEndpoint), std::nullopt};
    if (relay.value) {
        if (relay.repeated || validateEndpoint(*relay.value)) return InviteError::badRelay;
        invite.relay = *relay.value;
    }
    if (pin.value) {
        if (pin.repeated) return InviteError::badPin;
        invite.pin = parsePin(*pin.value);
        if (!invite.pin) return InviteError::badPin;
    }
    return invite;
}

std::string makeInvite(const Invite& invite) {
    std::string link = "bexel://join?group=";
    link += boost::urls::encode(invite.group, kValueChars);
    // Compared with the default as exact text; an equal relay is left out, and parseInvite
    // restores it.
    if (invite.relay != kDefaultEndpoint) {
        link += "&relay=";
        link += boost::urls::encode(invite.relay, kValueChars);
    }
    if (invite.pin) {
        link += "&pin=";
        link += boost::urls::encode(pinText(*invite.pin), kValueChars);
    }
    return link;
}

bool looksLikeInvite(std::string_view text) {
    // A character must follow the scheme, so "bexel" alone is false, while "Bexel:" is true.
    return text.size() > kScheme.size() &&
           boost::urls::grammar::ci_is_equal(text.substr(0, kScheme.size()), kScheme) &&
           text[kScheme.size()] == ':';
}

}  // namespace bexel
