// A plain Windows window beneath the emblem for the program's test under Wine: it covers most of
// the screen, prints "ready" once shown and "press X Y" (screen coordinates) for every left press
// that reaches it.
#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include <cstdio>

namespace {

LRESULT CALLBACK ProbeProcedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    switch (message) {
        case WM_LBUTTONDOWN: {
            POINT at{static_cast<short>(LOWORD(lparam)), static_cast<short>(HIWORD(lparam))};
            ClientToScreen(window, &at);
            std::printf("press %ld %ld\n", at.x, at.y);
            std::fflush(stdout);
            return 0;
        }
        case WM_DESTROY:
            PostQuitMessage(0);
            return 0;
        default:
            return DefWindowProcW(window, message, wparam, lparam);
    }
}

}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int) {
    _setmode(_fileno(stdout), _O_BINARY);  // lines end in \n alone, as the test reads them
    WNDCLASSW windowClass{};
    windowClass.lpfnWndProc = ProbeProcedure;
    windowClass.hInstance = instance;
    windowClass.hbrBackground = CreateSolidBrush(RGB(0x4a, 0x6b, 0x8a));
    windowClass.lpszClassName = L"BexelClickProbe";
    RegisterClassW(&windowClass);
    // A margin, so that the window manager does not take it for a full-screen window.
    const int width = GetSystemMetrics(SM_CXSCREEN) - 40;
    const int height = GetSystemMetrics(SM_CYSCREEN) - 40;
    HWND window = CreateWindowExW(0, windowClass.lpszClassName, L"click probe", WS_POPUP, 0, 0,
                                  width, height, nullptr, nullptr, instance, nullptr);
    ShowWindow(window, SW_SHOWNOACTIVATE);
    UpdateWindow(window);
    std::printf("ready\n");
    std::fflush(stdout);
    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    return 0;
}
