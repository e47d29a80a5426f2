/*
 * Runs the win32_entry_probe program as a child process and checks the process entry from outside.
 * A second copy quits with code 0 before making a window, while the first keeps running. Arguments
 * reach the window factory as UTF-8, and the exit code follows the message loop. A window that
 * cannot be made gives code 1. The probe's mode and record file are chosen through environment
 * variables, which the child inherits.
 */
#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>

#include "test_window.h"

namespace bexel {
namespace {

constexpr DWORD kExitDeadlineMs = 30000;

std::wstring ProbePath() {
    wchar_t path[MAX_PATH];
    const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring folder(path, length);
    // The probe is expected beside this test program: the file name after the last backslash is
    // replaced.
    return folder.substr(0, folder.find_last_of(L'\\') + 1) + L"win32_entry_probe.exe";
}

std::wstring TempFile(const wchar_t* name) {
    wchar_t folder[MAX_PATH];
    GetTempPathW(MAX_PATH, folder);
    std::wstring path = std::wstring(folder) + name;
    // A file left from an earlier run is removed, so its presence and contents reflect only this
    // run.
    DeleteFileW(path.c_str());
    return path;
}

// A running probe; killed if a test leaves it behind.
class Probe {
  public:
    Probe(const wchar_t* mode, const std::wstring& arguments,
          const std::wstring& argumentsFile = L"") {
        // Set in this process before CreateProcessW, which gives the child a copy of the current
        // environment. A null value deletes the variable, so the probe writes no record.
        SetEnvironmentVariableW(L"BEXEL_PROBE_MODE", mode);
        SetEnvironmentVariableW(L"BEXEL_PROBE_ARGUMENTS",
                                argumentsFile.empty() ? nullptr : argumentsFile.c_str());
        // The quoted path keeps spaces in it intact; arguments must begin with a space.
        std::wstring commandLine = L"\"" + ProbePath() + L"\"" + arguments;
        STARTUPINFOW startup{};
        startup.cb = sizeof(startup);
        // CreateProcessW may write into the command line, hence the mutable buffer.
        started_ = CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr,
                                  nullptr, &startup, &process_);
    }
    ~Probe() {
        if (!started_) return;
        // A probe still running is killed with code 99 and waited for, so that no leftover copy is
        // running when the next test starts its own.
        if (WaitForSingleObject(process_.hProcess, 0) == WAIT_TIMEOUT) {
            TerminateProcess(process_.hProcess, 99);
            WaitForSingleObject(process_.hProcess, kExitDeadlineMs);
        }
        CloseHandle(process_.hThread);
        CloseHandle(process_.hProcess);
    }

    bool started() const { return started_; }
    bool Running() const { return WaitForSingleObject(process_.hProcess, 0) == WAIT_TIMEOUT; }
    // The exit code, or nothing when the probe did not end before the deadline.
    std::optional<DWORD> ExitCode() const {
        if (WaitForSingleObject(process_.hProcess, kExitDeadlineMs) != WAIT_OBJECT_0) return {};
        DWORD code = 0;
        GetExitCodeProcess(process_.hProcess, &code);
        return code;
    }
    HWND WaitForWindow() const {
        HWND window = nullptr;
        // Polls until the probe's window, with class BexelProbeWindow and title bexel, appears or
        // the probe exits; it returns null on exit or timeout.
        test::PumpUntil(
            [&] {
                window = FindWindowW(L"BexelProbeWindow", L"bexel");
                return window != nullptr || !Running();
            },
            std::chrono::milliseconds(kExitDeadlineMs));
        return window;
    }

  private:
    bool started_ = false;
    PROCESS_INFORMATION process_{};
};

std::string ReadFile(const std::wstring& path) {
    std::ifstream in(path.c_str(), std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST(ProcessEntry, ASecondCopyExitsAtOnceWithCodeZeroAndLeavesTheFirstRunning) {
    Probe first(L"stay", L"");
    ASSERT_TRUE(first.started());
    HWND window = first.WaitForWindow();
    ASSERT_NE(window, nullptr);

    const std::wstring secondArguments = TempFile(L"bexel-probe-second.txt");
    Probe second(L"stay", L" x", secondArguments);
    ASSERT_TRUE(second.started());
    EXPECT_EQ(second.ExitCode(), 0u);
    // Only the window factory writes the record, so its absence shows that the second copy stopped
    // before it.
    EXPECT_EQ(GetFileAttributesW(secondArguments.c_str()), INVALID_FILE_ATTRIBUTES)
        << "the second copy got as far as the host window";
    EXPECT_TRUE(first.Running());
    EXPECT_TRUE(IsWindow(window));

    // Destroying the window ends the first copy's message loop, with code 0.
    PostMessageW(window, WM_CLOSE, 0, 0);
    EXPECT_EQ(first.ExitCode(), 0u);
}

TEST(ProcessEntry, PassesTheArgumentsAfterTheProgramNameAsUtf8) {
    const std::wstring record = TempFile(L"bexel-probe-arguments.txt");
    Probe probe(L"close", L" a \"b c\" \xD800 \u00e9", record);
    ASSERT_TRUE(probe.started());
    EXPECT_EQ(probe.ExitCode(), 0u);
    // Each argument ends in a newline. The quoted "b c" stays one argument, the unpaired surrogate
    // comes out empty, and é comes out as its two UTF-8 bytes.
    EXPECT_EQ(ReadFile(record), "a\nb c\n\n\xC3\xA9\n");
    DeleteFileW(record.c_str());
}

TEST(ProcessEntry, ExitsWithTheMessageLoopsExitCode) {
    Probe probe(L"quit7", L"");
    ASSERT_TRUE(probe.started());
    EXPECT_EQ(probe.ExitCode(), 7u);
}

TEST(ProcessEntry, ExitsWithCodeOneWhenTheWindowCannotBeCreated) {
    Probe probe(L"fail", L"");
    ASSERT_TRUE(probe.started());
    EXPECT_EQ(probe.ExitCode(), 1u);
}

}  // namespace
}  // namespace bexel
