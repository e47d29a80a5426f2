/*
 * Decides whether a full-screen window is in front of the user, so the emblem can step aside. The
 * shell's notification state is read through a query function passed in. FullscreenInFrontOf adds
 * a per-monitor test on the foreground window's rectangle, skipping desktop, taskbar and tool
 * windows.
 */
#include "notification_state.h"

#include <cwchar>
#include <iterator>

namespace bexel {

// A full-screen application ("busy") counts here, next to Direct3D full screen and presentation
// mode.
bool FullscreenInFront(QUERY_USER_NOTIFICATION_STATE state) {
    switch (state) {
        case QUNS_BUSY:
        case QUNS_RUNNING_D3D_FULL_SCREEN:
        case QUNS_PRESENTATION_MODE:
            return true;
        default:
            return false;
    }
}

bool FullscreenInFront(NotificationStateQuery query) {
    QUERY_USER_NOTIFICATION_STATE state{};
    // A failed query leaves the result false, whatever state holds.
    return SUCCEEDED(query(&state)) && FullscreenInFront(state);
}

// Touching or overhanging edges still cover: a maximized window at (-8,-8,1928,1088) covers the
// monitor (0,0,1920,1080).
bool CoversMonitor(const RECT& window, const RECT& monitor) {
    return window.left <= monitor.left && window.top <= monitor.top &&
           window.right >= monitor.right && window.bottom >= monitor.bottom;
}

namespace {

// The desktop and the taskbars are full-screen or wide, but nobody watches them.
bool IsShellWindow(HWND window) {
    if (window == GetDesktopWindow() || window == GetShellWindow()) return true;
    // Longer class names are cut to 31 characters; a failed GetClassNameW leaves the name empty,
    // which matches no shell class.
    wchar_t name[32] = {};
    GetClassNameW(window, name, static_cast<int>(std::size(name)));
    for (const wchar_t* shell :
         {L"Progman", L"WorkerW", L"Shell_TrayWnd", L"Shell_SecondaryTrayWnd"}) {
        if (std::wcscmp(name, shell) == 0) return true;
    }
    return false;
}

}  // namespace

bool FullscreenInFrontOf(HWND emblem, POINT emblemCentre, NotificationStateQuery query) {
    QUERY_USER_NOTIFICATION_STATE state{};
    if (SUCCEEDED(query(&state)) &&
        (state == QUNS_RUNNING_D3D_FULL_SCREEN || state == QUNS_PRESENTATION_MODE)) {
        return true;
    }
    HWND front = GetForegroundWindow();
    if (front == nullptr || front == emblem || IsShellWindow(front) ||
        (GetWindowLongPtrW(front, GWL_EXSTYLE) & WS_EX_TOOLWINDOW) != 0 ||
        !IsWindowVisible(front)) {
        return false;
    }
    MONITORINFO monitor{};
    monitor.cbSize = sizeof(monitor);
    RECT bounds{};
    // Nearest monitor, so a centre off every screen still picks one.
    return GetMonitorInfoW(MonitorFromPoint(emblemCentre, MONITOR_DEFAULTTONEAREST), &monitor) &&
           GetWindowRect(front, &bounds) && CoversMonitor(bounds, monitor.rcMonitor);
}

}  // namespace bexel
