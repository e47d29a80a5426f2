#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace bexel::relay::testing {

// A program a test starts; killed at the end if it is still running.
class ChildProcess {
  public:
    ChildProcess() = default;
    // Starts `program` with `args`; stdout and stderr go to the descriptors given (-1: inherited).
    // `environment` ("NAME=VALUE") comes on top of the test's own; stdin is `stdinFd` when given.
    ChildProcess(const std::string& program, const std::vector<std::string>& args,
                 int stdoutFd = -1, int stderrFd = -1,
                 const std::vector<std::string>& environment = {}, int stdinFd = -1);
    ChildProcess(ChildProcess&& other) noexcept;
    ChildProcess& operator=(ChildProcess&& other) noexcept;
    ~ChildProcess();

    int pid() const { return pid_; }
    bool running() const { return pid_ > 0 && !exitCode_; }
    void signal(int number);
    // The exit code (128 + signal when killed), or nothing when it has not exited in time.
    std::optional<int> waitForExit(std::chrono::milliseconds timeout);
    // SIGKILL, then reaps it.
    void kill();

  private:
    int pid_ = -1;
    std::optional<int> exitCode_;
};

// Reads one line with a deadline; empty when none came.
std::string readLine(int fd, std::chrono::milliseconds timeout);

// A TCP port on 127.0.0.1 that was free a moment ago, for programs that cannot report theirs.
std::uint16_t freePort();

}  // namespace bexel::relay::testing
