// libFuzzer target for the relay's settings: the input is NUL-separated words, the environment
// (NAME=VALUE) up to the first empty word and the command line after it (all of it when there is
// no empty word). Parsing must not crash and must explain every refusal. When the command line
// is all "--flag=value" and is accepted, it must read the same as the environment with those
// values put on top: the two spellings of a flag mean the same, and the command line wins.
// Nothing here lists the flags, so a new flag is covered without touching this file.

#include "relay/settings.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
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

std::string envName(std::string_view flag) {
    std::string name = "BEXEL_RELAY_";
    for (unsigned char c : flag) name += c == '-' ? '_' : static_cast<char>(std::toupper(c));
    return name;
}

// The environment that says what `args` says on top of `env`; nothing unless every argument
// is "--flag=value".
std::optional<Environment> withArgs(Environment env, const std::vector<std::string>& args) {
    for (const std::string& arg : args) {
        const auto equals = arg.find('=');
        if (arg.rfind("--", 0) != 0 || equals == std::string::npos) return std::nullopt;
        env[envName(std::string_view(arg).substr(2, equals - 2))] = arg.substr(equals + 1);
    }
    return env;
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
    const std::vector<std::string> args(arg, words.end());

    const ParsedSettings parsed = parse(args, env);
    if (const auto* error = std::get_if<SettingsError>(&parsed)) {
        if (error->message.empty()) __builtin_trap();
    }
    const auto* settings = std::get_if<Settings>(&parsed);
    const auto combined = withArgs(env, args);
    if (!settings || !combined) return 0;

    const ParsedSettings fromEnv = parse({}, *combined);
    const auto* same = std::get_if<Settings>(&fromEnv);
    if (!same || !(*same == *settings)) __builtin_trap();
    return 0;
}
