#pragma once

#include <windows.h>

namespace bexel {

// One running copy per logon.
inline constexpr wchar_t kSingleInstanceMutexName[] = L"Local\\Bexel.Desktop";

// Creates the named mutex already owned. Returns its handle, or nullptr when another process
// holds the name or the mutex cannot be created. The handle is meant to stay open for the life
// of the process: the system releases the mutex when the process ends, also after a crash.
HANDLE ClaimSingleInstance(const wchar_t* name = kSingleInstanceMutexName);

}  // namespace bexel
