/*
 * Copies the arguments after argv[0] in order, treating a null entry as empty and blanking any
 * that is not valid UTF-8.
 */
#include "arguments.h"

#include "core/standard_codec.h"

namespace bexel {

std::vector<std::string> EntryArguments(int argc, const char* const* argv) {
    std::vector<std::string> arguments;
    for (int i = 1; i < argc; ++i) {
        std::string argument = argv[i] ? argv[i] : "";
        arguments.push_back(isValidUtf8(argument) ? std::move(argument) : std::string());
    }
    return arguments;
}

}  // namespace bexel
