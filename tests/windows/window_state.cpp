// What Windows itself says of a top-level window, for the program's test under Wine, whose X
// stacking does not always follow Windows' z-order. Usage: window_state TITLE [OTHER_TITLE]
// Prints "topmost=0|1 layered=0|1 toolwindow=0|1" and, with a second title, " above=0|1": whether
// the window comes before the other one in the z-order. Exit code 1 when a window is missing.
// window_state TITLE --move X Y moves the window's corner there as Windows does when a monitor
// goes (no move loop, no button held).
#include <windows.h>

#include <cstdio>
#include <cwchar>

int wmain(int argc, wchar_t** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: window_state TITLE [OTHER_TITLE]\n");
        return 2;
    }
    HWND window = FindWindowW(nullptr, argv[1]);
    if (argc == 5 && std::wcscmp(argv[2], L"--move") == 0) {
        if (window == nullptr) return 1;
        return SetWindowPos(window, nullptr, _wtoi(argv[3]), _wtoi(argv[4]), 0, 0,
                            SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE)
                   ? 0
                   : 1;
    }
    HWND other = argc > 2 ? FindWindowW(nullptr, argv[2]) : nullptr;
    if (window == nullptr || (argc > 2 && other == nullptr)) return 1;
    const LONG_PTR style = GetWindowLongPtrW(window, GWL_EXSTYLE);
    std::printf("topmost=%d layered=%d toolwindow=%d", (style & WS_EX_TOPMOST) != 0,
                (style & WS_EX_LAYERED) != 0, (style & WS_EX_TOOLWINDOW) != 0);
    if (other != nullptr) {
        bool above = false;
        for (HWND next = GetTopWindow(nullptr); next != nullptr;
             next = GetWindow(next, GW_HWNDNEXT)) {
            if (next == window) above = true;
            if (next == window || next == other) break;
        }
        std::printf(" above=%d", above);
    }
    std::printf("\n");
    return 0;
}
