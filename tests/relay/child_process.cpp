/*
 * Starts test programs with posix_spawnp, with given descriptors on stdin, stdout and stderr and
 * extra environment entries ahead of the inherited ones. A ChildProcess holds the pid and, once
 * reaped, the exit code. running() is true only between spawn and reaping, so signal and kill do
 * nothing afterwards. Destruction and move-assignment kill a live child. readLine and freePort
 * read a child's output with a deadline and pick a loopback port.
 */
#include "child_process.h"

#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>
#include <thread>
#include <utility>

// The test's own environment, copied after the extra entries.
extern char** environ;

namespace bexel::relay::testing {

using Clock = std::chrono::steady_clock;

ChildProcess::ChildProcess(const std::string& program, const std::vector<std::string>& args,
                           int stdoutFd, int stderrFd, const std::vector<std::string>& environment,
                           int stdinFd) {
    // posix_spawnp searches PATH for argv[0]. argv points into the strings of all, which must live
    // until the spawn returns.
    std::vector<std::string> all = {program};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& arg : all) argv.push_back(arg.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // A negative descriptor leaves that stream inherited.
    if (stdinFd >= 0) posix_spawn_file_actions_adddup2(&actions, stdinFd, STDIN_FILENO);
    if (stdoutFd >= 0) posix_spawn_file_actions_adddup2(&actions, stdoutFd, STDOUT_FILENO);
    if (stderrFd >= 0) posix_spawn_file_actions_adddup2(&actions, stderrFd, STDERR_FILENO);
    // The extra entries first: the first of a name is the one that counts.
    std::vector<std::string> extra = environment;
    // envp points into extra and environ, which both outlive the spawn call.
    std::vector<char*> envp;
    for (auto& entry : extra) envp.push_back(entry.data());
    for (char** entry = environ; *entry; ++entry) envp.push_back(*entry);
    envp.push_back(nullptr);
    const int error = posix_spawnp(&pid_, argv[0], &actions, nullptr, argv.data(), envp.data());
    // The file actions are released before any throw.
    posix_spawn_file_actions_destroy(&actions);
    if (error != 0) throw std::runtime_error("cannot start " + program);
}

// The moved-from object is left with pid -1, so its destructor kills nothing.
ChildProcess::ChildProcess(ChildProcess&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)), exitCode_(std::exchange(other.exitCode_, {})) {}

ChildProcess& ChildProcess::operator=(ChildProcess&& other) noexcept {
    if (this != &other) {
        // Kills and reaps any child this one still holds before taking the other's.
        kill();
        pid_ = std::exchange(other.pid_, -1);
        exitCode_ = std::exchange(other.exitCode_, {});
    }
    return *this;
}

ChildProcess::~ChildProcess() {
    kill();
}

void ChildProcess::signal(int number) {
    if (running()) ::kill(pid_, number);
}

void ChildProcess::kill() {
    if (!running()) return;
    ::kill(pid_, SIGKILL);
    // The blocking wait reaps the child. The code is set to 128 + SIGKILL, 137 where SIGKILL is 9,
    // without reading the status.
    int status = 0;
    ::waitpid(pid_, &status, 0);
    exitCode_ = 128 + SIGKILL;
}

std::optional<int> ChildProcess::waitForExit(std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    // Polls every 10 ms without blocking. It stops once reaped, at the deadline, or when there is
    // no child. A code already known is returned at once.
    while (!exitCode_ && pid_ > 0) {
        int status = 0;
        if (::waitpid(pid_, &status, WNOHANG) == pid_) {
            // A normal exit gives its status; death by a signal gives 128 + the signal, so SIGTERM
            // (15) gives 143.
            exitCode_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            break;
        }
        if (Clock::now() >= deadline) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return exitCode_;
}

std::string readLine(int fd, std::chrono::milliseconds timeout) {
    std::string line;
    const auto deadline = Clock::now() + timeout;
    // Reads a byte at a time so nothing past the newline is taken from the descriptor.
    while (Clock::now() < deadline) {
        pollfd p{fd, POLLIN, 0};
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        // Waits at most the time left but at least 1 ms, since a negative timeout would make poll
        // block indefinitely.
        if (::poll(&p, 1, static_cast<int>(std::max<long>(left.count(), 1))) <= 0) continue;
        char c;
        // End of file or a read error ends the wait early.
        if (::read(fd, &c, 1) != 1) break;
        if (c == '\n') return line;
        line += c;
    }
    // A partial line without its newline is dropped.
    return {};
}

std::uint16_t freePort() {
    // Binding port 0 lets the kernel choose; getsockname reads the choice back.
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        throw std::runtime_error("no free port");
    }
    ::close(fd);
    return ntohs(address.sin_port);
}

}  // namespace bexel::relay::testing
