/*
 * Tests the sign-in autostart entry through WriteAutoStart and ReadAutoStart against the real
 * registry, using the run_value helpers to write and read raw values directly. Enabling writes
 * this program's quoted path. Reading accepts only an entry that names this program and that the
 * mark under kStartupApprovedKey leaves on. Enabling drops that mark, and disabling deletes the
 * entry. Each test runs under a guard that puts the user's own entry back.
 */
#include <gtest/gtest.h>
#include <windows.h>

#include <cwctype>
#include <optional>
#include <string>
#include <vector>

#include "autostart.h"
#include "run_value.h"

namespace bexel {
namespace {

using test::BinaryValue;
using test::RawValue;
using test::ReadRunValue;
using test::TextValue;
using test::WriteRunValue;

// The user's own entry, if any, is put back after each test.
class AutoStartTest : public testing::Test {
  private:
    // Built before each test body and destroyed after it, so every write below is undone.
    test::RunValueGuard guard_;
};

TEST_F(AutoStartTest, EnablingWritesTheQuotedProgramPathWithItsTerminator) {
    ASSERT_TRUE(WriteAutoStart(true));

    wchar_t path[MAX_PATH];
    const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
    ASSERT_GT(length, 0u);
    const std::wstring quoted = L"\"" + std::wstring(path, length) + L"\"";

    const std::optional<RawValue> value = ReadRunValue();
    ASSERT_TRUE(value);
    EXPECT_EQ(value->type, static_cast<DWORD>(REG_SZ));
    // The size counts UTF-16 bytes including the terminating null: a quoted path of 20 characters
    // takes (20 + 1) x 2 = 42 bytes.
    EXPECT_EQ(value->data.size(), (quoted.size() + 1) * 2);
    EXPECT_EQ(value->data, TextValue(quoted).data);
    EXPECT_TRUE(ReadAutoStart());
}

std::wstring ProgramPath() {
    wchar_t path[MAX_PATH];
    const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
    return std::wstring(path, length);
}

std::wstring Upper(std::wstring text) {
    // Used to build a run value in another letter case, which the cases expect to read as this
    // program.
    for (wchar_t& c : text) c = static_cast<wchar_t>(towupper(c));
    return text;
}

// On only when Windows will run this very program at sign-in.
TEST_F(AutoStartTest, ReadsAsOnOnlyWhenTheValueNamesThisProgramAndTaskManagerLeftItOn) {
    const std::wstring program = ProgramPath();
    const DWORD number = 7;
    const auto* numberBytes = reinterpret_cast<const BYTE*>(&number);
    // Raw mark values; the case names below say which of them read as on and which as off.
    const std::vector<BYTE> on{0x02, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    const std::vector<BYTE> onToo{0x06, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    const std::vector<BYTE> off{0x03, 0, 0, 0, 0x17, 0x79, 0xBD, 0x01, 0x17, 0xD9, 0xD1, 0x01};
    const std::vector<BYTE> offToo{0x07, 0, 0, 0, 0x71, 0xC9, 0x33, 0xAE, 0x16, 0xD9, 0xD1, 0x01};
    struct {
        const char* name;
        RawValue run;
        std::optional<RawValue> mark;
        bool expected;
    } const cases[] = {
        {"quoted, no mark", TextValue(L"\"" + program + L"\""), std::nullopt, true},
        {"unquoted", TextValue(program), std::nullopt, true},
        {"another letter case", TextValue(L"\"" + Upper(program) + L"\""), std::nullopt, true},
        {"marked on", TextValue(L"\"" + program + L"\""), BinaryValue(on), true},
        {"marked on, other form", TextValue(L"\"" + program + L"\""), BinaryValue(onToo), true},
        {"turned off in Task Manager", TextValue(L"\"" + program + L"\""), BinaryValue(off), false},
        {"turned off, other form", TextValue(L"\"" + program + L"\""), BinaryValue(offToo), false},
        {"a copy moved away", TextValue(L"\"C:\\Old\\Bexel\\bexel.exe\""), std::nullopt, false},
        {"another program", TextValue(L"\"C:\\Other\\program.exe\" --minimized"), std::nullopt,
         false},
        {"this program with switches", TextValue(L"\"" + program + L"\" --x"), std::nullopt, true},
        {"an unclosed quote", TextValue(L"\"" + program), std::nullopt, false},
        {"not text", RawValue{REG_DWORD, std::vector<BYTE>(numberBytes, numberBytes + 4)},
         std::nullopt, false},
        {"empty text", TextValue(L""), std::nullopt, false},
    };
    for (const auto& c : cases) {
        WriteRunValue(c.run);
        // Each case writes its run value and then either writes its mark or removes the mark left
        // by the previous case, so no case sees another's mark.
        if (c.mark) {
            WriteRunValue(*c.mark, kStartupApprovedKey);
        } else {
            test::RemoveRunValue(kStartupApprovedKey);
        }
        EXPECT_EQ(ReadAutoStart(), c.expected) << c.name;
    }
}

TEST_F(AutoStartTest, TurningOnClearsTaskManagersMarkAndLeavesItOnForWindows) {
    // A stale entry for another path plus an off mark: enabling must both rewrite the path and
    // delete the mark.
    WriteRunValue(TextValue(L"\"C:\\Old\\bexel.exe\""));
    WriteRunValue(BinaryValue({0x03, 0, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8}), kStartupApprovedKey);
    ASSERT_FALSE(ReadAutoStart());
    ASSERT_TRUE(WriteAutoStart(true));
    EXPECT_FALSE(ReadRunValue(kStartupApprovedKey));
    EXPECT_TRUE(ReadAutoStart());
}

TEST_F(AutoStartTest, DisablingRemovesTheEntryAndAnAbsentEntryIsNoError) {
    ASSERT_TRUE(WriteAutoStart(true));
    EXPECT_TRUE(WriteAutoStart(false));
    EXPECT_FALSE(ReadRunValue());
    EXPECT_FALSE(ReadAutoStart());
    // Disabling again, with no entry left, still reports success.
    EXPECT_TRUE(WriteAutoStart(false));
    EXPECT_FALSE(ReadAutoStart());
}

}  // namespace
}  // namespace bexel
