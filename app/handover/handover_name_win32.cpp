#include "handover/handover.h"

#include <windows.h>

namespace bexel {

// A pipe for this user in this logon session, as the single-instance mutex is "Local\".
QString handoverName() {
    DWORD session = 0;
    ProcessIdToSessionId(GetCurrentProcessId(), &session);
    return QStringLiteral("Bexel.Desktop.%1.%2").arg(session).arg(qEnvironmentVariable("USERNAME"));
}

}  // namespace bexel
