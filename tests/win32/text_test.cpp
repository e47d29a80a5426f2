/*
 * Checks ArgumentsFromCommandLine and ToUtf8. The program name is dropped, quoted arguments keep
 * their spaces, empty quotes give an empty argument, and text comes back as UTF-8. Wide text that
 * cannot be converted, such as an unpaired surrogate, turns the whole string into an empty one.
 */
#include <gtest/gtest.h>

#include "text.h"

namespace bexel {
namespace {

struct CommandLineCase {
    const wchar_t* commandLine;
    std::vector<std::string> arguments;
};

class CommandLineTest : public testing::TestWithParam<CommandLineCase> {};

TEST_P(CommandLineTest, SplitsAfterTheProgramName) {
    EXPECT_EQ(ArgumentsFromCommandLine(GetParam().commandLine), GetParam().arguments);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CommandLineTest,
    testing::Values(CommandLineCase{L"bexel.exe", {}},
                    CommandLineCase{L"\"C:\\Program Files\\bexel.exe\"", {}},
                    CommandLineCase{L"bexel.exe a \"b c\"", {"a", "b c"}},
                    CommandLineCase{L"bexel.exe \"\" x", {"", "x"}},
                    CommandLineCase{L"bexel.exe \u043c\u0438\u0440 \U0001F600",
                                    {"\xD0\xBC\xD0\xB8\xD1\x80", "\xF0\x9F\x98\x80"}},
                    // A lone surrogate cannot become UTF-8: empty, but it keeps its place.
                    CommandLineCase{L"bexel.exe a \xD800 b", {"a", "", "b"}},
                    CommandLineCase{L"bexel.exe x\xDC00y", {""}}));

TEST(ToUtf8, ConvertsValidTextAndEmptiesInvalidText) {
    EXPECT_EQ(ToUtf8(nullptr), "");
    EXPECT_EQ(ToUtf8(L""), "");
    EXPECT_EQ(ToUtf8(L"b c"), "b c");
    EXPECT_EQ(ToUtf8(L"\u00e9\u20ac"), "\xC3\xA9\xE2\x82\xAC");
    // A trailing unpaired high surrogate empties the entire result, including the valid text
    // before it.
    EXPECT_EQ(ToUtf8(L"ok\xD83D"), "");
}

}  // namespace
}  // namespace bexel
