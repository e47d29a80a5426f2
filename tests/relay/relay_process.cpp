#include "relay_process.h"

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace bexel::relay::testing {
namespace {

using Clock = std::chrono::steady_clock;

pid_t spawn(const std::vector<std::string>& args, int stdoutFd, int stderrFd) {
    std::vector<std::string> all = {RelayProcess::program()};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& arg : all) argv.push_back(arg.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (stdoutFd >= 0) posix_spawn_file_actions_adddup2(&actions, stdoutFd, STDOUT_FILENO);
    if (stderrFd >= 0) posix_spawn_file_actions_adddup2(&actions, stderrFd, STDERR_FILENO);
    pid_t pid = -1;
    const int error = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (error != 0) throw std::runtime_error("cannot start " + all[0]);
    return pid;
}

// Reads one line with a deadline; empty when none came.
std::string readLine(int fd, std::chrono::milliseconds timeout) {
    std::string line;
    const auto deadline = Clock::now() + timeout;
    while (Clock::now() < deadline) {
        pollfd p{fd, POLLIN, 0};
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (::poll(&p, 1, static_cast<int>(std::max<long>(left.count(), 1))) <= 0) continue;
        char c;
        if (::read(fd, &c, 1) != 1) break;
        if (c == '\n') return line;
        line += c;
    }
    return {};
}

}  // namespace

TestCerts TestCerts::make() {
    char pattern[] = "/tmp/bexel-relay-test-XXXXXX";
    const char* dir = ::mkdtemp(pattern);
    if (!dir) throw std::runtime_error("mkdtemp failed");
    const std::string command = std::string("bash '") + BEXEL_SOURCE_DIR +
                                "/tests/support/make_test_certs.sh' '" + dir + "'";
    if (std::system(command.c_str()) != 0) throw std::runtime_error("make_test_certs.sh failed");
    const std::string d = dir;
    return {d, d + "/ca.pem", d + "/server.pem", d + "/server-key.pem"};
}

std::string RelayProcess::program() {
    const char* dist = std::getenv("BEXEL_DIST");
    return std::string(dist ? dist : BEXEL_DIST_DEFAULT) + "/bexel-relay";
}

RelayProcess::RelayProcess(const std::vector<std::string>& args) {
    int out[2];
    if (::pipe(out) != 0) throw std::runtime_error("pipe failed");
    pid_ = spawn(args, out[1], -1);
    ::close(out[1]);
    const std::string line = readLine(out[0], std::chrono::seconds(10));
    ::close(out[0]);  // the relay writes nothing more to stdout
    const std::string prefix = "listening on 127.0.0.1:";
    if (line.rfind(prefix, 0) == 0)
        port_ = static_cast<std::uint16_t>(std::stoi(line.substr(prefix.size())));
}

RelayProcess::~RelayProcess() {
    if (exitCode_ || pid_ < 0) return;
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
}

void RelayProcess::signal(int number) {
    ::kill(pid_, number);
}

std::optional<int> RelayProcess::waitForExit(std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    while (!exitCode_) {
        int status = 0;
        if (::waitpid(pid_, &status, WNOHANG) == pid_) {
            exitCode_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            break;
        }
        if (Clock::now() >= deadline) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return exitCode_;
}

RelayProcess::Result RelayProcess::runToEnd(const std::vector<std::string>& args) {
    int err[2];
    if (::pipe(err) != 0) throw std::runtime_error("pipe failed");
    const pid_t pid = spawn(args, -1, err[1]);
    ::close(err[1]);
    Result result;
    const auto deadline = Clock::now() + std::chrono::seconds(10);
    for (;;) {
        pollfd p{err[0], POLLIN, 0};
        if (Clock::now() >= deadline) {
            ::kill(pid, SIGKILL);  // it should have stopped by itself
            break;
        }
        if (::poll(&p, 1, 100) <= 0) continue;
        char buffer[512];
        const ssize_t n = ::read(err[0], buffer, sizeof buffer);
        if (n <= 0) break;
        result.stderrText.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(err[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

}  // namespace bexel::relay::testing
