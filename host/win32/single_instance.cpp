#include "single_instance.h"

namespace bexel {

HANDLE ClaimSingleInstance(const wchar_t* name) {
    HANDLE mutex = CreateMutexW(nullptr, TRUE, name);
    if (mutex == nullptr) return nullptr;
    if (GetLastError() == ERROR_ALREADY_EXISTS) {
        // Another copy owns it; closing our handle leaves theirs untouched.
        CloseHandle(mutex);
        return nullptr;
    }
    return mutex;
}

}  // namespace bexel
