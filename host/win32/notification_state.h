#pragma once

#include <windows.h>

#include <shellapi.h>

namespace bexel {

// How the host asks the shell whether the user is busy with something full-screen; the real
// SHQueryUserNotificationState unless a test stands in for it.
using NotificationStateQuery = HRESULT(WINAPI*)(QUERY_USER_NOTIFICATION_STATE*);

// Whether a shell's answer means a full-screen window is in front: a full-screen application
// ("busy"), a full-screen Direct3D game, or presentation mode. The screen saver or a locked
// session, quiet time, an immersive app and the ordinary desktop do not.
bool FullscreenInFront(QUERY_USER_NOTIFICATION_STATE state);

// Asks the shell; a failed query counts as no full-screen window.
bool FullscreenInFront(NotificationStateQuery query);

// Whether a window over `window` covers `monitor` whole (physical pixels, right and bottom
// exclusive): full screen there, whatever it does on other monitors.
bool CoversMonitor(const RECT& window, const RECT& monitor);

// Whether a full-screen window is in front on the monitor that holds the emblem's centre
// (`emblemCentre`, screen pixels): the foreground window covers that monitor and is neither the
// emblem's own window, the desktop, the taskbar nor a tool window. The shell's session-wide
// answer counts only for what no window shows: a Direct3D game that holds the screen
// exclusively, and presentation mode.
bool FullscreenInFrontOf(HWND emblem, POINT emblemCentre, NotificationStateQuery query);

}  // namespace bexel
