/*
 * Turns one input line into a beat request or an error. The line is first trimmed of spaces, tabs
 * and carriage returns; bare "beat" asks for the ruby theme, and "beat THEME" is accepted only
 * when isTheme approves the trimmed theme. Anything else becomes a message that quotes the trimmed
 * line.
 */
#include "beat_command.h"

#include "protocol/model/event.h"

namespace bexel {
namespace {

std::string_view trimmed(std::string_view text) {
    constexpr std::string_view kSpace = " \t\r";
    const auto first = text.find_first_not_of(kSpace);
    if (first == std::string_view::npos) return {};
    // The length runs from the first to the last kept character: "  beat \r" gives first 2 and
    // last 5, so substr(2, 4) is "beat".
    return text.substr(first, text.find_last_not_of(kSpace) - first + 1);
}

}  // namespace

std::variant<BeatRequest, CommandError> parseCommand(std::string_view line) {
    const std::string_view command = trimmed(line);
    // Trimming runs before the comparison, so "beat  \r" also counts as a bare beat.
    if (command == "beat") return BeatRequest{"ruby"};
    constexpr std::string_view kPrefix = "beat ";
    if (command.starts_with(kPrefix)) {
        const std::string_view theme = trimmed(command.substr(kPrefix.size()));
        if (isTheme(theme)) return BeatRequest{std::string(theme)};
        return CommandError{"unknown theme \"" + std::string(theme) + "\" (ruby, rose or gold)"};
    }
    return CommandError{"unknown command \"" + std::string(command) + "\" (beat or beat THEME)"};
}

}  // namespace bexel
