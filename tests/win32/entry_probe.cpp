// The host's process entry around a plain window instead of the engine view.
// BEXEL_PROBE_MODE: "fail" (the window cannot be created), "close" (it closes itself once
// open), "quit7" (the message loop ends with code 7), anything else (it stays until closed).
// BEXEL_PROBE_ARGUMENTS: a file that receives the entry-point arguments, one per line.
#include <windows.h>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "process_entry.h"

namespace {

constexpr wchar_t kProbeClass[] = L"BexelProbeWindow";

std::wstring Environment(const wchar_t* name) {
    wchar_t value[1024];
    const DWORD length = GetEnvironmentVariableW(name, value, 1024);
    return length > 0 && length < 1024 ? std::wstring(value, length) : std::wstring();
}

class ProbeWindow : public bexel::Win32Window {
  public:
    explicit ProbeWindow(std::wstring mode) : mode_(std::move(mode)) {}

  protected:
    HWND CreateNativeWindow(const std::wstring& title, const RECT& bounds) override {
        if (mode_ == L"fail") return nullptr;
        WNDCLASSW windowClass{};
        windowClass.lpfnWndProc = &DefWindowProcW;
        windowClass.hInstance = GetModuleHandleW(nullptr);
        windowClass.lpszClassName = kProbeClass;
        RegisterClassW(&windowClass);
        return CreateWindowExW(0, kProbeClass, title.c_str(), WS_OVERLAPPEDWINDOW, bounds.left,
                               bounds.top, bounds.right - bounds.left, bounds.bottom - bounds.top,
                               nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
    }
    bool OnOpened() override {
        if (mode_ == L"close") PostMessageW(WindowHandle(), WM_CLOSE, 0, 0);
        if (mode_ == L"quit7") PostQuitMessage(7);
        return true;
    }

  private:
    std::wstring mode_;
};

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
    bexel::HostProcess host;
    host.makeWindow = [](std::vector<std::string> arguments) {
        const std::wstring record = Environment(L"BEXEL_PROBE_ARGUMENTS");
        if (!record.empty()) {
            std::ofstream out(record.c_str(), std::ios::binary);
            for (const std::string& argument : arguments) out << argument << '\n';
        }
        return std::make_unique<ProbeWindow>(Environment(L"BEXEL_PROBE_MODE"));
    };
    return bexel::RunHostProcess(host);
}
