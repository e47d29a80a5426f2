/*
 * Reads, writes and removes the value named kRunValueName under a key of the current user,
 * defaulting to the Run key. The value is kept as its raw type and bytes, so any stored type can
 * be put back exactly. RunValueGuard records this value under the Run key and under
 * kStartupApprovedKey when it is constructed, and on destruction restores each one or deletes it
 * if it was absent.
 */
#include "run_value.h"

#include <gtest/gtest.h>

#include "autostart.h"

namespace bexel::test {

std::optional<RawValue> ReadRunValue(const wchar_t* subkey) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, subkey ? subkey : kRunKey, 0, KEY_QUERY_VALUE, &key) !=
        ERROR_SUCCESS) {
        return std::nullopt;
    }
    RawValue value;
    DWORD size = 0;
    // The first call only asks for the size; the second reads into a buffer of that size. Any
    // failure, including a missing key or value, gives nullopt, and the key is closed on every
    // path after it opens.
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

void WriteRunValue(const RawValue& value, const wchar_t* subkey) {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, subkey ? subkey : kRunKey, 0, nullptr, 0,
                              KEY_SET_VALUE, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    EXPECT_EQ(RegSetValueExW(key, kRunValueName, 0, value.type, value.data.data(),
                             static_cast<DWORD>(value.data.size())),
              ERROR_SUCCESS);
    RegCloseKey(key);
}

void RemoveRunValue(const wchar_t* subkey) {
    RegDeleteKeyValueW(HKEY_CURRENT_USER, subkey, kRunValueName);
}

RawValue TextValue(const std::wstring& text) {
    const auto* bytes = reinterpret_cast<const BYTE*>(text.c_str());
    // The data includes the terminating null: "ab" is 3 wide characters, so 6 bytes.
    return {REG_SZ, std::vector<BYTE>(bytes, bytes + (text.size() + 1) * sizeof(wchar_t))};
}

RawValue BinaryValue(std::vector<BYTE> bytes) {
    return {REG_BINARY, std::move(bytes)};
}

RunValueGuard::RunValueGuard()
    : saved_(ReadRunValue()), savedMark_(ReadRunValue(kStartupApprovedKey)) {}

// Each of the two values is handled separately: a saved value is written back, and a value absent
// at construction is deleted, including one a test created.
RunValueGuard::~RunValueGuard() {
    if (saved_) {
        WriteRunValue(*saved_);
    } else {
        RemoveRunValue(kRunKey);
    }
    if (savedMark_) {
        WriteRunValue(*savedMark_, kStartupApprovedKey);
    } else {
        RemoveRunValue(kStartupApprovedKey);
    }
}

}  // namespace bexel::test
