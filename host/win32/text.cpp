/*
 * Converts the process command line to UTF-8 strings with the program name dropped.
 */
#include "text.h"

#include <windows.h>

#include <shellapi.h>

namespace bexel {

std::string ToUtf8(const wchar_t* text) {
    if (text == nullptr) return {};
    // With -1 the size includes the terminator.
    const int needed =
        WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text, -1, nullptr, 0, nullptr, nullptr);
    // The count from -1 includes the terminator, so "ab" gives 3, and 2 bytes are kept.
    const int length = needed - 1;
    // Zero means failure, including invalid UTF-16 rejected by WC_ERR_INVALID_CHARS; an empty
    // input gives length 0.
    if (needed <= 0 || length == 0) return {};
    std::string utf8(static_cast<size_t>(length), '\0');
    // The explicit length leaves the terminator out, so the string's own buffer is filled exactly.
    const int converted =
        WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text, static_cast<int>(wcslen(text)),
                            utf8.data(), length, nullptr, nullptr);
    if (converted == 0) return {};
    return utf8;
}

std::vector<std::string> ArgumentsFromCommandLine(const wchar_t* commandLine) {
    std::vector<std::string> arguments;
    int count = 0;
    wchar_t** split = CommandLineToArgvW(commandLine, &count);
    if (split == nullptr) return arguments;
    // Index 0 is the program name, so it is skipped.
    for (int i = 1; i < count; ++i) arguments.push_back(ToUtf8(split[i]));
    LocalFree(split);
    return arguments;
}

std::vector<std::string> CommandLineArguments() {
    return ArgumentsFromCommandLine(GetCommandLineW());
}

}  // namespace bexel
