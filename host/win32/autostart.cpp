#include "autostart.h"

#include <windows.h>

#include <string>

namespace bexel {
namespace {

// Long paths ("\\?\") can reach this many UTF-16 units.
constexpr DWORD kLongestPath = 32768;

bool WriteProgramPath(HKEY key) {
    std::wstring path(kLongestPath, L'\0');
    const DWORD length = GetModuleFileNameW(nullptr, path.data(), kLongestPath);
    // A truncated path would start some other program at sign-in.
    if (length == 0 || length >= kLongestPath) return false;
    path.resize(length);
    const std::wstring quoted = L"\"" + path + L"\"";
    const auto bytes = static_cast<DWORD>((quoted.size() + 1) * sizeof(wchar_t));
    return RegSetValueExW(key, kRunValueName, 0, REG_SZ,
                          reinterpret_cast<const BYTE*>(quoted.c_str()), bytes) == ERROR_SUCCESS;
}

}  // namespace

bool ReadAutoStart() {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, kRunKey, 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS) {
        return false;
    }
    const bool exists =
        RegQueryValueExW(key, kRunValueName, nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS;
    RegCloseKey(key);
    return exists;
}

bool WriteAutoStart(bool enabled) {
    HKEY key = nullptr;
    if (RegCreateKeyExW(HKEY_CURRENT_USER, kRunKey, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key,
                        nullptr) != ERROR_SUCCESS) {
        return false;
    }
    bool written = false;
    if (enabled) {
        written = WriteProgramPath(key);
    } else {
        const LSTATUS status = RegDeleteValueW(key, kRunValueName);
        written = status == ERROR_SUCCESS || status == ERROR_FILE_NOT_FOUND;
    }
    RegCloseKey(key);
    return written;
}

}  // namespace bexel
