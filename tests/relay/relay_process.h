#pragma once

#include "child_process.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace bexel::relay::testing {

// Throw-away certificates from tests/support/make_test_certs.sh, in a fresh temporary folder.
struct TestCerts {
    static TestCerts make();
    std::string dir, ca, cert, key;
};

// A fresh temporary folder.
std::string makeTempDir();

// How a relay is started besides its flags.
struct Launch {
    int openFiles = 0;                     // the open-files limit (soft and hard) when not 0
    int stderrFd = -1;                     // where its log goes; -1 inherits the test's
    std::vector<std::string> environment;  // "NAME=VALUE" on top of the test's
};

// The real bexel-relay from the dist folder, started with the given flags (and its operators'
// port on a free port of 127.0.0.1 unless the flags say otherwise).
class RelayProcess {
  public:
    // Starts the relay and reads its "listening on" line; the port is 0 when it did not start.
    explicit RelayProcess(const std::vector<std::string>& args, Launch launch = {});

    std::uint16_t port() const { return port_; }
    std::uint16_t metricsPort() const { return metricsPort_; }
    int pid() const { return process_.pid(); }
    void signal(int number) { process_.signal(number); }
    // The exit code, or nothing when the process has not exited within the time given.
    std::optional<int> waitForExit(std::chrono::milliseconds timeout) {
        return process_.waitForExit(timeout);
    }

    // Runs the relay to completion, for flag errors: exit code and everything it wrote to stderr.
    struct Result {
        int exitCode = -1;
        std::string stderrText;
    };
    static Result runToEnd(const std::vector<std::string>& args);

    static std::string program();

  private:
    ChildProcess process_;
    std::uint16_t port_ = 0;
    std::uint16_t metricsPort_ = 0;
};

}  // namespace bexel::relay::testing
