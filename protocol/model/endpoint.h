#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace bexel {

// The relay a fresh installation uses (set at build time), and the relay of earlier versions,
// which loading preferences migrates to the default. The former one is compared as exact text.
extern const std::string_view kDefaultEndpoint;
extern const std::string_view kFormerEndpoint;

// The one message validateEndpoint gives.
extern const std::string_view kEndpointError;

// Nothing when the text is a wss URI (RFC 3986) with a host and without user information,
// query or fragment; the endpoint error otherwise. The text is parsed as it stands.
std::optional<std::string> validateEndpoint(std::string_view text);

}  // namespace bexel
