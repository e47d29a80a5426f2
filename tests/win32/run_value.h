#pragma once

#include <windows.h>

#include <optional>
#include <string>
#include <vector>

namespace bexel::test {

// The Run value "Bexel" as stored, whatever its type.
struct RawValue {
    DWORD type = 0;
    std::vector<BYTE> data;
};

// The value "Bexel" under the Run key, or under another key of HKCU.
std::optional<RawValue> ReadRunValue(const wchar_t* subkey = nullptr);
void WriteRunValue(const RawValue& value, const wchar_t* subkey = nullptr);
void RemoveRunValue(const wchar_t* subkey);
RawValue TextValue(const std::wstring& text);
RawValue BinaryValue(std::vector<BYTE> bytes);

// Puts the user's own Run value and Task Manager's mark for it back (or removes ours) when it
// goes.
class RunValueGuard {
  public:
    RunValueGuard();
    ~RunValueGuard();
    RunValueGuard(const RunValueGuard&) = delete;
    RunValueGuard& operator=(const RunValueGuard&) = delete;

  private:
    std::optional<RawValue> saved_;
    std::optional<RawValue> savedMark_;
};

}  // namespace bexel::test
