#include "autostart.h"

#include <windows.h>

#include <cwchar>

namespace bexel {
namespace {

// Long paths ("\\?\") can reach this many UTF-16 units.
constexpr DWORD kLongestPath = 32768;

std::optional<std::wstring> ProgramPath() {
    std::wstring path(kLongestPath, L'\0');
    const DWORD length = GetModuleFileNameW(nullptr, path.data(), kLongestPath);
    // A truncated path would name some other program.
    if (length == 0 || length >= kLongestPath) return std::nullopt;
    path.resize(length);
    return path;
}

bool WriteProgramPath(HKEY key) {
    const std::optional<std::wstring> path = ProgramPath();
    if (!path) return false;
    const std::wstring quoted = L"\"" + *path + L"\"";
    const auto bytes = static_cast<DWORD>((quoted.size() + 1) * sizeof(wchar_t));
    return RegSetValueExW(key, kRunValueName, 0, REG_SZ,
                          reinterpret_cast<const BYTE*>(quoted.c_str()), bytes) == ERROR_SUCCESS;
}

// The value's bytes, whatever its type; nothing when it is absent or cannot be read.
std::optional<std::vector<unsigned char>> ReadValue(const wchar_t* subkey, DWORD* type) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, subkey, 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS) {
        return std::nullopt;
    }
    std::vector<unsigned char> data;
    DWORD size = 0;
    LSTATUS status = RegQueryValueExW(key, kRunValueName, nullptr, type, nullptr, &size);
    if (status == ERROR_SUCCESS) {
        data.resize(size);
        status = RegQueryValueExW(key, kRunValueName, nullptr, type, data.data(), &size);
        data.resize(size);
    }
    RegCloseKey(key);
    if (status != ERROR_SUCCESS) return std::nullopt;
    return data;
}

// Removes the value "Bexel" under `subkey`; an absent key or value is no error.
bool RemoveValue(const wchar_t* subkey) {
    HKEY key = nullptr;
    const LSTATUS opened = RegOpenKeyExW(HKEY_CURRENT_USER, subkey, 0, KEY_SET_VALUE, &key);
    if (opened == ERROR_FILE_NOT_FOUND) return true;
    if (opened != ERROR_SUCCESS) return false;
    const LSTATUS status = RegDeleteValueW(key, kRunValueName);
    RegCloseKey(key);
    return status == ERROR_SUCCESS || status == ERROR_FILE_NOT_FOUND;
}

}  // namespace

bool RunValueNamesProgram(const std::wstring& value, const std::wstring& programPath) {
    // A quoted program may have arguments after it; an unquoted one is the whole text.
    std::wstring named = value;
    if (!named.empty() && named.front() == L'"') {
        const std::size_t closing = named.find(L'"', 1);
        if (closing == std::wstring::npos) return false;
        named = named.substr(1, closing - 1);
    }
    return !named.empty() &&
           CompareStringOrdinal(named.c_str(), static_cast<int>(named.size()), programPath.c_str(),
                                static_cast<int>(programPath.size()), TRUE) == CSTR_EQUAL;
}

bool StartupApprovalDisables(const std::vector<unsigned char>& mark) {
    return !mark.empty() && (mark.front() & 1) != 0;
}

bool ReadAutoStart() {
    DWORD type = 0;
    const std::optional<std::vector<unsigned char>> value = ReadValue(kRunKey, &type);
    if (!value || (type != REG_SZ && type != REG_EXPAND_SZ)) return false;
    // The text up to its terminator, if it has one.
    std::wstring text(reinterpret_cast<const wchar_t*>(value->data()),
                      value->size() / sizeof(wchar_t));
    text.resize(std::wcslen(text.c_str()));
    const std::optional<std::wstring> program = ProgramPath();
    if (!program || !RunValueNamesProgram(text, *program)) return false;

    DWORD markType = 0;
    const std::optional<std::vector<unsigned char>> mark =
        ReadValue(kStartupApprovedKey, &markType);
    return !mark || markType != REG_BINARY || !StartupApprovalDisables(*mark);
}

bool WriteAutoStart(bool enabled) {
    if (!enabled) return RemoveValue(kRunKey);
    HKEY key = nullptr;
    if (RegCreateKeyExW(HKEY_CURRENT_USER, kRunKey, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key,
                        nullptr) != ERROR_SUCCESS) {
        return false;
    }
    const bool written = WriteProgramPath(key);
    RegCloseKey(key);
    // Without a mark Windows runs the value; a mark of Task Manager's would keep it off.
    return written && RemoveValue(kStartupApprovedKey);
}

}  // namespace bexel
