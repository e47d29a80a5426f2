#include <gtest/gtest.h>
#include <windows.h>

#include <optional>
#include <string>
#include <vector>

#include "autostart.h"

namespace bexel {
namespace {

struct RawValue {
    DWORD type = 0;
    std::vector<BYTE> data;
};

std::optional<RawValue> ReadRunValue() {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, kRunKey, 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS) {
        return std::nullopt;
    }
    RawValue value;
    DWORD size = 0;
    LSTATUS status = RegQueryValueExW(key, kRunValueName, nullptr, &value.type, nullptr, &size);
    if (status == ERROR_SUCCESS) {
        value.data.resize(size);
        status =
            RegQueryValueExW(key, kRunValueName, nullptr, &value.type, value.data.data(), &size);
    }
    RegCloseKey(key);
    if (status != ERROR_SUCCESS) return std::nullopt;
    return value;
}

void WriteRunValue(const RawValue& value) {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, kRunKey, 0, nullptr, 0, KEY_SET_VALUE, nullptr,
                              &key, nullptr),
              ERROR_SUCCESS);
    EXPECT_EQ(RegSetValueExW(key, kRunValueName, 0, value.type, value.data.data(),
                             static_cast<DWORD>(value.data.size())),
              ERROR_SUCCESS);
    RegCloseKey(key);
}

RawValue TextValue(const std::wstring& text) {
    const auto* bytes = reinterpret_cast<const BYTE*>(text.c_str());
    return {REG_SZ, std::vector<BYTE>(bytes, bytes + (text.size() + 1) * sizeof(wchar_t))};
}

// The user's own entry, if any, is put back after each test.
class AutoStartTest : public testing::Test {
  protected:
    void SetUp() override { saved_ = ReadRunValue(); }
    void TearDown() override {
        if (saved_) {
            WriteRunValue(*saved_);
        } else {
            WriteAutoStart(false);
        }
    }

  private:
    std::optional<RawValue> saved_;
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
