/*
 * Holds the built-in relay addresses and checks a relay address given as text. The text must parse
 * as a URI with the wss scheme and a non-empty host; a port and a path are allowed.
 */
#include "protocol/model/endpoint.h"

#include <boost/url/parse.hpp>
#include <boost/url/url_view.hpp>

#ifndef BEXEL_DEFAULT_ENDPOINT
#define BEXEL_DEFAULT_ENDPOINT "wss://relay.bexel.app/v1/ws"
#endif

namespace bexel {

const std::string_view kDefaultEndpoint = BEXEL_DEFAULT_ENDPOINT;
const std::string_view kFormerEndpoint = "wss://tarvic.net/bexel/v1/ws";
const std::string_view kEndpointError = "Нужен адрес wss:// без пароля, параметров и фрагмента";

std::optional<std::string> validateEndpoint(std::string_view text) {
    const auto parsed = boost::urls::parse_uri(text);
    // Text that is not a URI at all gets the same message as a URI of the wrong shape.
    if (!parsed) return std::string(kEndpointError);
    const boost::urls::url_view& uri = *parsed;
    // scheme_id compares the scheme case-insensitively, so "WSS" is wss.
    const bool ok = uri.scheme_id() == boost::urls::scheme::wss && uri.has_authority() &&
                    !uri.encoded_host().empty() && !uri.has_userinfo() && !uri.has_query() &&
                    !uri.has_fragment();
    if (!ok) return std::string(kEndpointError);
    return std::nullopt;
}

}  // namespace bexel
