#pragma once

namespace bexel {

// The per-user launch-at-sign-in entry: the value "Bexel" under HKCU's Run key.
inline constexpr wchar_t kRunKey[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";
inline constexpr wchar_t kRunValueName[] = L"Bexel";

// Whether the entry exists, whatever it holds; false when the key cannot be read.
bool ReadAutoStart();

// true: writes this program's quoted full path as the entry; false: removes it, an absent
// entry being no error. Returns whether the registry now says so.
bool WriteAutoStart(bool enabled);

}  // namespace bexel
