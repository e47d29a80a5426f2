/*
 * Runs the process from start to end. Another running copy gets this start's arguments and the
 * process leaves. Otherwise it sets up a console and COM, builds and opens the host window, and
 * runs the message loop.
 */
#include "process_entry.h"

#include <windows.h>

#include <io.h>
#include <objbase.h>

#include <cstdio>
#include <iostream>

#include "single_instance.h"
#include "text.h"

namespace bexel {

void OpenDebugConsole(const std::function<void()>& resyncEngineStreams) {
    // Fails, and does nothing more, when the process already has a console.
    if (!AllocConsole()) return;
    FILE* stream = nullptr;
    if (freopen_s(&stream, "CONOUT$", "w", stdout) != 0) _dup2(_fileno(stdout), 1);
    if (freopen_s(&stream, "CONOUT$", "w", stderr) != 0) _dup2(_fileno(stdout), 2);
    // Keeps the C++ streams on the reopened C streams.
    std::ios::sync_with_stdio();
    if (resyncEngineStreams) resyncEngineStreams();
}

int RunMessageLoop() {
    MSG message{};
    // Zero on WM_QUIT and -1 on error both end the loop.
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    // After WM_QUIT, wParam holds the code passed to PostQuitMessage.
    return static_cast<int>(message.wParam);
}

int RunHostProcess(const HostProcess& host) {
    // Never closed: the system releases it when the process ends.
    if (ClaimSingleInstance() == nullptr) {
        if (host.handOver) host.handOver(CommandLineArguments());
        return 0;
    }

    // Started from a command prompt: write there. Under a debugger without one: a console of its
    // own.
    if (!AttachConsole(ATTACH_PARENT_PROCESS) && IsDebuggerPresent()) {
        OpenDebugConsole(host.resyncEngineStreams);
    }

    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);

    std::unique_ptr<Win32Window> window = host.makeWindow(CommandLineArguments());
    if (!window || !window->Open(kHostWindowTitle, kHostWindowOrigin, kHostWindowSize)) {
        return 1;
    }
    // Destroying the window posts WM_QUIT, which ends the loop below.
    window->SetQuitWhenDestroyed(true);

    const int exitCode = host.runMessageLoop ? host.runMessageLoop() : RunMessageLoop();

    CoUninitialize();
    window.reset();
    return exitCode;
}

}  // namespace bexel
