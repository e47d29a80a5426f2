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

std::optional<RawValue> ReadRunValue();
void WriteRunValue(const RawValue& value);
RawValue TextValue(const std::wstring& text);

// Puts the user's own Run value back (or removes ours) when it goes.
class RunValueGuard {
  public:
    RunValueGuard() : saved_(ReadRunValue()) {}
    ~RunValueGuard();
    RunValueGuard(const RunValueGuard&) = delete;
    RunValueGuard& operator=(const RunValueGuard&) = delete;

  private:
    std::optional<RawValue> saved_;
};

}  // namespace bexel::test
