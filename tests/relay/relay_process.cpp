#include "relay_process.h"

#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <stdexcept>

namespace bexel::relay::testing {

using Clock = std::chrono::steady_clock;

std::string makeTempDir() {
    char pattern[] = "/tmp/bexel-relay-test-XXXXXX";
    const char* dir = ::mkdtemp(pattern);
    if (!dir) throw std::runtime_error("mkdtemp failed");
    return dir;
}

TestCerts TestCerts::make() {
    const std::string d = makeTempDir();
    const std::string command =
        std::string("bash '") + BEXEL_SOURCE_DIR + "/tests/support/make_test_certs.sh' '" + d + "'";
    if (std::system(command.c_str()) != 0) throw std::runtime_error("make_test_certs.sh failed");
    return {d, d + "/ca.pem", d + "/server.pem", d + "/server-key.pem"};
}

std::string RelayProcess::program() {
    const char* dist = std::getenv("BEXEL_DIST");
    return std::string(dist ? dist : BEXEL_DIST_DEFAULT) + "/bexel-relay";
}

RelayProcess::RelayProcess(const std::vector<std::string>& args) {
    int out[2];
    if (::pipe(out) != 0) throw std::runtime_error("pipe failed");
    process_ = ChildProcess(program(), args, out[1], -1);
    ::close(out[1]);
    const std::string line = readLine(out[0], std::chrono::seconds(10));
    ::close(out[0]);  // the relay writes nothing more to stdout
    const std::string prefix = "listening on 127.0.0.1:";
    if (line.rfind(prefix, 0) == 0)
        port_ = static_cast<std::uint16_t>(std::stoi(line.substr(prefix.size())));
}

RelayProcess::Result RelayProcess::runToEnd(const std::vector<std::string>& args) {
    int err[2];
    if (::pipe(err) != 0) throw std::runtime_error("pipe failed");
    ChildProcess process(program(), args, -1, err[1]);
    ::close(err[1]);
    Result result;
    const auto deadline = Clock::now() + std::chrono::seconds(10);
    while (Clock::now() < deadline) {  // past it, the process is killed below
        pollfd p{err[0], POLLIN, 0};
        if (::poll(&p, 1, 100) <= 0) continue;
        char buffer[512];
        const ssize_t n = ::read(err[0], buffer, sizeof buffer);
        if (n <= 0) break;
        result.stderrText.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(err[0]);
    result.exitCode = process.waitForExit(std::chrono::seconds(1)).value_or(-1);
    return result;
}

}  // namespace bexel::relay::testing
