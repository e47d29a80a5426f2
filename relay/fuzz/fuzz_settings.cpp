// libFuzzer target for the relay's settings: the input is NUL-separated words, the environment
// (NAME=VALUE) up to the first empty word and the command line after it (all of it when there is
// no empty word). Parsing must not crash, and settings it accepts must read back as themselves
// when written out again as flags, and again as environment variables.

#include "relay/settings.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace {

using namespace bexel::relay;

using Environment = std::map<std::string, std::string>;

ParsedSettings parse(const std::vector<std::string>& args, const Environment& env) {
    return parseSettings(args, [&](const std::string& name) -> std::optional<std::string> {
        const auto place = env.find(name);
        return place == env.end() ? std::nullopt : std::optional(place->second);
    });
}

std::string number(double value) {
    char text[64];
    return std::string(text, std::to_chars(text, text + sizeof text, value).ptr);
}

// Every field of Settings as flag and value; a field missing here fails the round trip.
std::vector<std::pair<std::string, std::string>> flagsOf(const Settings& s) {
    const bool v6 = s.listenAddress.find(':') != std::string::npos;
    const std::string host = v6 ? "[" + s.listenAddress + "]" : s.listenAddress;
    std::vector<std::pair<std::string, std::string>> flags = {
        {"listen", host + ":" + std::to_string(s.listenPort)},
        {"cert", s.certFile},
        {"key", s.keyFile},
        {"path", s.path},
        {"beat-rate", number(s.limits.beatsPerSecond)},
        {"beat-burst", number(s.limits.beatBurst)},
        {"max-group-devices", std::to_string(s.limits.devicesPerGroup)},
        {"max-connections", std::to_string(s.maxConnections)},
        {"max-per-address", std::to_string(s.maxConnectionsPerAddress)},
        {"send-queue", std::to_string(s.sendQueue)},
        {"join-timeout", std::to_string(s.joinTimeout.count())},
        {"idle-timeout", std::to_string(s.idleTimeout.count())},
        {"quiet", s.quiet ? "1" : "0"},
    };
    if (s.threads != 0) flags.emplace_back("threads", std::to_string(s.threads));  // 0: default
    return flags;
}

std::string envName(std::string_view flag) {
    std::string name = "BEXEL_RELAY_";
    for (char c : flag) name += c == '-' ? '_' : static_cast<char>(c - 'a' + 'A');
    return name;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::vector<std::string> words;
    std::string_view rest(reinterpret_cast<const char*>(data), size);
    while (!rest.empty()) {
        const auto end = rest.find('\0');
        words.emplace_back(rest.substr(0, end));
        rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
    }
    Environment env;
    auto arg = words.begin();
    if (const auto blank = std::find(words.begin(), words.end(), ""); blank != words.end()) {
        for (; arg != blank; ++arg) {
            const auto equals = arg->find('=');
            if (equals != std::string::npos) env[arg->substr(0, equals)] = arg->substr(equals + 1);
        }
        ++arg;
    }

    const ParsedSettings parsed = parse({arg, words.end()}, env);
    if (const auto* error = std::get_if<SettingsError>(&parsed)) {
        if (error->message.empty()) __builtin_trap();
    }
    const auto* settings = std::get_if<Settings>(&parsed);
    if (!settings) return 0;

    std::vector<std::string> asArgs;
    Environment asEnv;
    for (const auto& [flag, value] : flagsOf(*settings)) {
        asArgs.push_back("--" + flag + "=" + value);  // "--quiet 0" would be two arguments
        asEnv[envName(flag)] = value;
    }
    for (const auto& again : {parse(asArgs, {}), parse({}, asEnv)}) {
        const auto* same = std::get_if<Settings>(&again);
        if (!same || !(*same == *settings)) __builtin_trap();
    }
    return 0;
}
