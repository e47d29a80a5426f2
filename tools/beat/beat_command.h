#pragma once

#include <string>
#include <string_view>
#include <variant>

namespace bexel {

// A line of input as a command: the theme of a beat to send, or the reason the line is not one.
struct BeatRequest {
    std::string theme;
};
struct CommandError {
    std::string message;
};
std::variant<BeatRequest, CommandError> parseCommand(std::string_view line);

}  // namespace bexel
