#pragma once

#include <optional>
#include <string>
#include <vector>

namespace bexel {

// The per-user launch-at-sign-in entry: the value "Bexel" under HKCU's Run key.
inline constexpr wchar_t kRunKey[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";
inline constexpr wchar_t kRunValueName[] = L"Bexel";
// Task Manager's Startup page turns a Run value off here, under the same name, without removing
// it; Windows then skips it at sign-in.
inline constexpr wchar_t kStartupApprovedKey[] =
    L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\StartupApproved\\Run";

// Whether Windows will start this program at sign-in: the Run value is text that names this
// program and Task Manager has not turned it off. False when the key cannot be read.
bool ReadAutoStart();

// true: writes this program's quoted full path as the entry and clears a mark that turned it off;
// false: removes the entry, an absent entry being no error. Returns whether the registry now says
// so.
bool WriteAutoStart(bool enabled);

// Whether the Run value's text starts the program at `programPath`: the path quoted (arguments
// may follow) or the whole text unquoted, letter case aside as in Windows' paths.
bool RunValueNamesProgram(const std::wstring& value, const std::wstring& programPath);

// Whether Task Manager's mark (binary, its first byte odd) turns the entry off. An absent or
// malformed mark leaves it on, as Windows does.
bool StartupApprovalDisables(const std::vector<unsigned char>& mark);

}  // namespace bexel
