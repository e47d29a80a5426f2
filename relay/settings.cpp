/*
 * Turns flags from the environment and the command line into a Settings value, a request for help,
 * a request for a certificate pin, or a one-line error. kFlags is the list of known flags:
 * parseSettings looks names up in it and reads each flag's environment variable, and helpText
 * prints it. Values are first gathered by name, with a command-line value replacing the
 * environment's. Only then does apply check and store them, one flag at a time, and the first bad
 * value ends the parse. The required flags are checked after every given value has been applied.
 */
#include "relay/settings.h"

#include <boost/asio/ip/address.hpp>

#include <charconv>
#include <cmath>
#include <map>

namespace bexel::relay {
namespace {

// One known flag: its name without dashes, the placeholder shown in help for its value (empty for
// a switch that takes none), and its help line.
struct Flag {
    const char* name;
    const char* value;
    const char* help;
};

// Help lists flags in this order, and a name missing here is rejected as unknown even where apply
// would handle it.
constexpr Flag kFlags[] = {
    {"listen", "ADDRESS:PORT", "address and port to listen on, e.g. 0.0.0.0:443 or [::1]:8443"},
    {"cert", "FILE", "TLS certificate chain (PEM)"},
    {"key", "FILE", "TLS private key (PEM)"},
    {"path", "PATH", "WebSocket path (default /v1/ws)"},
    {"metrics-listen", "ADDRESS:PORT",
     "plain HTTP /metrics and /healthz for operators, or off (default 127.0.0.1:9464)"},
    {"threads", "N", "I/O threads (default: one per core)"},
    {"beat-rate", "N", "beats per second per connection (default 10)"},
    {"beat-burst", "N", "beats in a burst per connection (default 20)"},
    {"max-group-devices", "N", "devices per group (default 32)"},
    {"message-rate", "N",
     "messages per second per connection, counted before they are read (default 20)"},
    {"message-burst", "N",
     "messages in a burst per connection; as many more over the budget close it (default 40)"},
    {"group-beat-rate", "N", "beats per second forwarded per group (default 10)"},
    {"group-beat-burst", "N",
     "beats in a burst per group; burst + 30 x rate under 512 suits the app (default 200)"},
    {"address-delivery-rate", "N",
     "deliveries per second of the beats from one source address (default 1000)"},
    {"address-delivery-burst", "N", "deliveries in a burst from one source address (default 2000)"},
    {"max-connections", "N", "connections in total (default 100000)"},
    {"max-per-address", "N",
     "connections per source address (IPv6: per /64), 0 for none (default 256)"},
    {"max-pending", "N",
     "connections not joined yet, in total (default 4096, at most half of all)"},
    {"max-pending-per-address", "N", "connections not joined yet per source address (default 64)"},
    {"connect-rate", "N", "connection attempts per second per source address (default 10)"},
    {"connect-burst", "N", "connection attempts in a burst per source address (default 100)"},
    {"send-queue", "N", "messages queued for a slow reader before it is closed (default 64)"},
    {"join-timeout", "SECONDS", "time for the first message, the join (default 10)"},
    {"idle-timeout", "SECONDS", "silence before a peer is dropped; pinged at half (default 60)"},
    {"quiet", "", "no per-connection log lines"},
    {"redis", "URL",
     "join a cluster through Redis: redis://[[USER]:PASSWORD@]HOST[:PORT] or unix:PATH "
     "(default: one node)"},
    {"presence-ttl", "SECONDS",
     "in a cluster, how long a silent node's devices still count (default 10)"},
    {"proxy-from", "ADDRESSES",
     "balancers (comma-separated) whose connections start with a PROXY v2 header"},
};

// "max-per-address" becomes BEXEL_RELAY_MAX_PER_ADDRESS.
std::string envName(std::string_view flag) {
    std::string name = "BEXEL_RELAY_";
    for (char c : flag) name += c == '-' ? '_' : static_cast<char>(std::toupper(c));
    return name;
}

// Accepts only decimal digits that use the whole text and fall within [min, max]. A sign, leading
// spaces, trailing characters, an empty text or a value past uint64 all fail; "65536" with max
// 65535 gives nullopt.
std::optional<std::uint64_t> parseCount(std::string_view text, std::uint64_t min,
                                        std::uint64_t max) {
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || value < min || value > max) {
        return std::nullopt;
    }
    return value;
}

// The number must use the whole text, be finite and lie in (0, 1e6]; stod throws when there is no
// number or it is out of range, which becomes nullopt. "2.5" passes; "2.5x", "0" and "inf" fail.
std::optional<double> parseRate(const std::string& text) {
    try {
        std::size_t used = 0;
        const double value = std::stod(text, &used);
        if (used != text.size() || !std::isfinite(value) || value <= 0 || value > 1e6) {
            return std::nullopt;
        }
        return value;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// "HOST:PORT" with an IPv4 address or a bracketed IPv6 address.
bool parseEndpoint(const std::string& text, std::string& address, std::uint16_t& port) {
    // Splits at the last colon: "[::1]:8443" gives host "[::1]", unbracketed to "::1", and port
    // 8443.
    const auto colon = text.rfind(':');
    if (colon == std::string::npos) return false;
    std::string host = text.substr(0, colon);
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
        host = host.substr(1, host.size() - 2);
    }
    boost::system::error_code error;
    // Only numeric addresses parse; a host name fails here.
    boost::asio::ip::make_address(host, error);
    const auto parsedPort = parseCount(std::string_view(text).substr(colon + 1), 0, 65535);
    if (error || !parsedPort) return false;
    // The outputs are written only on success, so a bad value leaves the defaults as they were.
    address = host;
    port = static_cast<std::uint16_t>(*parsedPort);
    return true;
}

// Comma-separated numeric addresses, each kept in its plain form (IPv4-mapped as IPv4).
bool parseAddresses(const std::string& text, std::vector<boost::asio::ip::address>& addresses) {
    // Cleared first so that a later value replaces an earlier one. An empty item between commas,
    // as in "a,,b", fails make_address.
    addresses.clear();
    std::string_view rest = text;
    while (!rest.empty()) {
        const auto comma = rest.find(',');
        const std::string item(rest.substr(0, comma));
        rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
        boost::system::error_code error;
        auto address = boost::asio::ip::make_address(item, error);
        if (error) return false;
        if (address.is_v6() && address.to_v6().is_v4_mapped()) {
            address = boost::asio::ip::make_address_v4(boost::asio::ip::v4_mapped, address.to_v6());
        }
        addresses.push_back(address);
    }
    // An empty text adds nothing and so gives false.
    return !addresses.empty();
}

// The setting behind a flag for a rate or a burst.
std::optional<double*> rateFlag(Settings& s, const std::string& flag) {
    // Returns a pointer into s, so apply writes straight into the setting the flag names; nullopt
    // sends apply on to the other flags.
    ForwardingLimits& f = s.limits.forwarding;
    const std::pair<const char*, double*> rates[] = {
        {"beat-rate", &s.limits.beatsPerSecond},
        {"beat-burst", &s.limits.beatBurst},
        {"message-rate", &s.messages.perSecond},
        {"message-burst", &s.messages.burst},
        {"group-beat-rate", &f.groupBeatsPerSecond},
        {"group-beat-burst", &f.groupBeatBurst},
        {"address-delivery-rate", &f.addressDeliveriesPerSecond},
        {"address-delivery-burst", &f.addressDeliveryBurst},
        {"connect-rate", &s.connectRate},
        {"connect-burst", &s.connectBurst},
    };
    for (const auto& [name, setting] : rates) {
        if (flag == name) return setting;
    }
    return std::nullopt;
}

// Stores one flag's value in s and returns nothing, or the error line that parseSettings reports
// as is.
std::optional<std::string> apply(Settings& s, const std::string& flag, const std::string& value) {
    const auto bad = [&] { return "invalid value for --" + flag + ": " + value; };
    const auto count = [&](std::uint64_t min, std::uint64_t max) {
        return parseCount(value, min, max);
    };
    if (flag == "listen") {
        if (!parseEndpoint(value, s.listenAddress, s.listenPort)) return bad();
    } else if (flag == "metrics-listen") {
        // "off" empties the address, which Settings reads as no operators' port; the port keeps
        // its value.
        if (value == "off") {
            s.metricsAddress.clear();
        } else if (!parseEndpoint(value, s.metricsAddress, s.metricsPort)) {
            return bad();
        }
    } else if (flag == "cert") {
        s.certFile = value;
    } else if (flag == "key") {
        s.keyFile = value;
    } else if (flag == "path") {
        // The path must start with a slash and hold no '?', '#' or space: "/v1/ws" passes, while
        // "v1/ws" and "/ws?x" fail.
        if (value.empty() || value.front() != '/' ||
            value.find_first_of("?# ") != std::string::npos) {
            return bad();
        }
        s.path = value;
    } else if (flag == "threads") {
        const auto n = count(1, 256);
        if (!n) return bad();
        s.threads = static_cast<unsigned>(*n);
    } else if (const auto rate = rateFlag(s, flag)) {
        const auto parsed = parseRate(value);
        if (!parsed || (flag.ends_with("-burst") && *parsed < 1)) return bad();
        **rate = *parsed;
    } else if (flag == "max-group-devices") {
        const auto n = count(1, 100000);
        if (!n) return bad();
        s.limits.devicesPerGroup = *n;
    } else if (flag == "max-connections") {
        const auto n = count(1, 10000000);
        if (!n) return bad();
        s.maxConnections = *n;
    } else if (flag == "max-per-address") {
        // Only this limit accepts zero, which Settings reads as no limit per address.
        const auto n = count(0, 10000000);
        if (!n) return bad();
        s.maxConnectionsPerAddress = *n;
    } else if (flag == "max-pending" || flag == "max-pending-per-address") {
        const auto n = count(1, 10000000);
        if (!n) return bad();
        (flag == "max-pending" ? s.maxPending : s.maxPendingPerAddress) = *n;
    } else if (flag == "send-queue") {
        const auto n = count(1, 100000);
        if (!n) return bad();
        s.sendQueue = *n;
    } else if (flag == "join-timeout" || flag == "idle-timeout") {
        // Whole seconds, from one to a day (86400).
        const auto n = count(1, 86400);
        if (!n) return bad();
        (flag == "join-timeout" ? s.joinTimeout : s.idleTimeout) = std::chrono::seconds(*n);
    } else if (flag == "redis") {
        // The URL may hold a password: never repeat it.
        s.redis = cluster::parseRedisAddress(value);
        if (!s.redis) return "invalid value for --redis: expected redis://HOST[:PORT] or unix:PATH";
    } else if (flag == "presence-ttl") {
        // At least two seconds.
        const auto n = count(2, 3600);
        if (!n) return bad();
        s.presenceTtl = std::chrono::seconds(*n);
    } else if (flag == "proxy-from") {
        if (!parseAddresses(value, s.proxyFrom)) return bad();
    } else if (flag == "quiet") {
        // A switch given on the command line without "=value" arrives as "1"; from the environment
        // it may be any of these four words.
        if (value != "1" && value != "true" && value != "0" && value != "false") return bad();
        s.quiet = value == "1" || value == "true";
    }
    return std::nullopt;
}

// A linear search over kFlags; nullptr for an unknown name.
const Flag* findFlag(std::string_view name) {
    for (const Flag& flag : kFlags) {
        if (name == flag.name) return &flag;
    }
    return nullptr;
}

}  // namespace

ParsedSettings parseSettings(
    const std::vector<std::string>& args,
    const std::function<std::optional<std::string>(const std::string&)>& env) {
    // Environment first, command line after, so the command line wins.
    std::map<std::string, std::string> given;
    // A variable that is set but empty still counts as given, and apply then checks its empty
    // value.
    for (const Flag& flag : kFlags) {
        if (auto value = env(envName(flag.name))) given[flag.name] = *value;
    }
    bool printPin = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // Help returns at once and ignores the arguments after it; a bad argument before it has
        // already returned an error.
        if (arg == "--help" || arg == "-h") return HelpRequested{};
        if (arg == "--print-pin") {
            printPin = true;
            continue;
        }
        // A bare word such as "443" ends the parse, since a value is taken only right after its
        // flag.
        if (arg.rfind("--", 0) != 0) return SettingsError{"unexpected argument: " + arg};
        std::string name = arg.substr(2);
        std::optional<std::string> value;
        // "--listen=[::1]:443" splits at the first '=', so the value may itself hold '='.
        if (const auto equals = name.find('='); equals != std::string::npos) {
            value = name.substr(equals + 1);
            name.resize(equals);
        }
        const Flag* flag = findFlag(name);
        if (!flag) return SettingsError{"unknown flag: --" + name};
        if (!value) {
            // A switch gets "1". Any other flag takes the next argument even when it starts with
            // "--": "--cert --key" makes "--key" the certificate file.
            if (*flag->value == '\0') {
                value = "1";
            } else if (i + 1 < args.size()) {
                value = args[++i];
            } else {
                return SettingsError{"missing value for --" + name};
            }
        }
        // A repeated flag keeps its last value.
        given[name] = *value;
    }
    // Only the certificate matters then: the same flags and environment serve both.
    if (printPin) {
        if (!given.contains("cert")) return SettingsError{"missing --cert (or BEXEL_RELAY_CERT)"};
        // The other given values are not checked in this case.
        return PinRequested{given["cert"]};
    }
    Settings settings;
    // The map applies flags in alphabetical order of name, so the error reported is for the first
    // bad flag in that order, not in command-line order.
    for (const auto& [name, value] : given) {
        if (auto error = apply(settings, name, value)) return SettingsError{*error};
    }
    // Checked after apply, so a bad value of a given flag is reported before a missing required
    // one.
    for (const char* required : {"listen", "cert", "key"}) {
        if (!given.contains(required)) {
            return SettingsError{std::string("missing --") + required + " (or " +
                                 envName(required) + ")"};
        }
    }
    return settings;
}

// The usage text, built from kFlags so every flag shows its placeholder, help and environment
// variable.
std::string helpText() {
    std::string text =
        "Usage: bexel-relay --listen ADDRESS:PORT --cert FILE --key FILE [options]\n"
        "Relays beats between the devices of a group over secure WebSocket.\n"
        "Every flag may also be set by the environment variable shown.\n\n";
    for (const Flag& flag : kFlags) {
        std::string left = std::string("  --") + flag.name;
        if (*flag.value) left += std::string(" ") + flag.value;
        // Pads the flag column to 32 characters, or two spaces past a longer one: "  --listen
        // ADDRESS:PORT" is 23 characters and is padded to 32.
        left.resize(std::max<std::size_t>(left.size() + 2, 32), ' ');
        text += left + flag.help + "  [" + envName(flag.name) + "]\n";
    }
    text +=
        "  --print-pin                   print the pin of --cert's key (sha256/BASE64) for invite\n"
        "                                links, and exit\n";
    text +=
        "\nHTTPS on the listening port: the WebSocket path and /healthz, nothing else.\n"
        "Plain HTTP on --metrics-listen (default 127.0.0.1:9464, for operators only):\n"
        "/healthz and /metrics (Prometheus text).\n"
        "Signals: SIGHUP reloads the certificate and key; SIGTERM or SIGINT stops.\n";
    return text;
}

}  // namespace bexel::relay
