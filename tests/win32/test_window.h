#pragma once

#include <windows.h>

#include <chrono>
#include <functional>

namespace bexel::test {

// A plain, real top-level window for the tests, with counters of what reaches its own window
// procedure (that is, what subclass procedures passed on).
class TestWindow {
  public:
    // At `bounds` (screen, physical pixels); hidden unless `visible` (without a window manager,
    // Wine waits two seconds for a shown window to be withdrawn when it is destroyed).
    explicit TestWindow(RECT bounds = {0, 0, 640, 480}, bool visible = false);
    ~TestWindow();
    TestWindow(const TestWindow&) = delete;
    TestWindow& operator=(const TestWindow&) = delete;

    HWND handle() const { return handle_; }
    // Detaches when the code under test destroyed the window itself.
    void Forget() { handle_ = nullptr; }

    // The screen point of a client point.
    POINT ScreenPoint(int clientX, int clientY) const;

    int passThroughTimerTicks = 0;  // WM_TIMER 0x4245 that reached the window procedure
    int exStyleChanges = 0;         // WM_STYLECHANGED for GWL_EXSTYLE

    // Makes a plain window of the same class; the caller destroys it.
    static HWND CreatePlain(const RECT& bounds, DWORD style = WS_OVERLAPPEDWINDOW,
                            HWND parent = nullptr, void* creationData = nullptr);

  private:
    static LRESULT CALLBACK Procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
    HWND handle_ = nullptr;
};

// Dispatches messages until `done` or the deadline; returns `done()`.
bool PumpUntil(const std::function<bool()>& done,
               std::chrono::milliseconds deadline = std::chrono::seconds(5));

// Dispatches what is queued now.
void PumpPending();

}  // namespace bexel::test
