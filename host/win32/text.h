#pragma once

#include <string>
#include <vector>

namespace bexel {

// UTF-16 to UTF-8. Text that is not valid UTF-16 (a lone surrogate) becomes the empty text.
std::string ToUtf8(const wchar_t* text);

// The arguments of a Windows command line after the program name, split by the shell's rules
// (CommandLineToArgvW) and converted with ToUtf8, so an unconvertible argument keeps its place.
std::vector<std::string> ArgumentsFromCommandLine(const wchar_t* commandLine);

// The process's own arguments after the program name.
std::vector<std::string> CommandLineArguments();

}  // namespace bexel
