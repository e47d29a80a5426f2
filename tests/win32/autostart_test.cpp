#include <gtest/gtest.h>
#include <windows.h>

#include <optional>
#include <string>
#include <vector>

#include "autostart.h"
#include "run_value.h"

namespace bexel {
namespace {

using test::RawValue;
using test::ReadRunValue;
using test::TextValue;
using test::WriteRunValue;

// The user's own entry, if any, is put back after each test.
class AutoStartTest : public testing::Test {
  private:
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
    EXPECT_EQ(value->data.size(), (quoted.size() + 1) * 2);
    EXPECT_EQ(value->data, TextValue(quoted).data);
    EXPECT_TRUE(ReadAutoStart());
}

TEST_F(AutoStartTest, AnyValueOfThatNameReadsAsEnabled) {
    WriteRunValue(TextValue(L"\"C:\\Other\\program.exe\" --minimized"));
    EXPECT_TRUE(ReadAutoStart());

    const DWORD number = 7;
    const auto* bytes = reinterpret_cast<const BYTE*>(&number);
    WriteRunValue({REG_DWORD, std::vector<BYTE>(bytes, bytes + sizeof(number))});
    EXPECT_TRUE(ReadAutoStart());
}

TEST_F(AutoStartTest, DisablingRemovesTheEntryAndAnAbsentEntryIsNoError) {
    ASSERT_TRUE(WriteAutoStart(true));
    EXPECT_TRUE(WriteAutoStart(false));
    EXPECT_FALSE(ReadRunValue());
    EXPECT_FALSE(ReadAutoStart());
    EXPECT_TRUE(WriteAutoStart(false));
    EXPECT_FALSE(ReadAutoStart());
}

}  // namespace
}  // namespace bexel
