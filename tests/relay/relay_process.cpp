/*
 * Starts the relay binary as a child process for tests and learns its ports from the lines it
 * prints on stdout, or runs it to completion to collect its stderr and exit code. The constructor
 * adds a loopback metrics address with port 0 unless the flags already name one. When an
 * open-files limit is asked for, it launches the relay through a shell that sets the limit first.
 * It then reads one line for the main port and, only if that worked and no flag is "off", a second
 * line for the metrics port. TestCerts::make fills a fresh temporary folder from a shell script.
 */
#include "relay_process.h"

#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <stdexcept>

namespace bexel::relay::testing {

using Clock = std::chrono::steady_clock;

std::string makeTempDir() {
    // mkdtemp replaces the six trailing X characters in place, so the pattern must be a writable
    // array and not a pointer to a literal.
    char pattern[] = "/tmp/bexel-relay-test-XXXXXX";
    const char* dir = ::mkdtemp(pattern);
    if (!dir) throw std::runtime_error("mkdtemp failed");
    return dir;
}

TestCerts TestCerts::make() {
    const std::string d = makeTempDir();
    // The script path and the folder are each wrapped in single quotes, so a space in either still
    // reaches bash as a single argument.
    const std::string command =
        std::string("bash '") + BEXEL_SOURCE_DIR + "/tests/support/make_test_certs.sh' '" + d + "'";
    if (std::system(command.c_str()) != 0) throw std::runtime_error("make_test_certs.sh failed");
    return {d, d + "/ca.pem", d + "/server.pem", d + "/server-key.pem"};
}

std::string RelayProcess::program() {
    const char* dist = std::getenv("BEXEL_DIST");
    return std::string(dist ? dist : BEXEL_DIST_DEFAULT) + "/bexel-relay";
}

RelayProcess::RelayProcess(const std::vector<std::string>& args, Launch launch) {
    std::vector<std::string> all = args;
    if (std::find(args.begin(), args.end(), "--metrics-listen") == args.end()) {
        // Port 0 lets the system pick a free port, so tests running side by side do not collide;
        // the chosen port is read back from stdout below.
        all.insert(all.end(), {"--metrics-listen", "127.0.0.1:0"});
    }
    int out[2];
    if (::pipe(out) != 0) throw std::runtime_error("pipe failed");
    if (launch.openFiles) {
        // The limit is set in a shell that then becomes the relay.
        std::vector<std::string> shell = {
            "-c", "ulimit -n " + std::to_string(launch.openFiles) + " && exec \"$0\" \"$@\"",
            program()};
        // Inside the -c script "$0" is the relay program and "$@" its flags, so exec replaces the
        // shell and the child's pid becomes the relay's own.
        shell.insert(shell.end(), all.begin(), all.end());
        process_ = ChildProcess("/bin/sh", shell, out[1], launch.stderrFd, launch.environment);
    } else {
        process_ = ChildProcess(program(), all, out[1], launch.stderrFd, launch.environment);
    }
    ::close(out[1]);
    const auto portAfter = [&](const std::string& prefix) -> std::uint16_t {
        const std::string line = readLine(out[0], std::chrono::seconds(10));
        if (line.rfind(prefix, 0) != 0) return 0;
        return static_cast<std::uint16_t>(std::stoi(line.substr(prefix.size())));
    };
    port_ = portAfter("listening on 127.0.0.1:");
    // A main port of 0 means the relay did not start, so no metrics line is awaited; an "off"
    // argument means metrics are disabled and that line never comes.
    if (port_ && std::find(all.begin(), all.end(), "off") == all.end()) {
        metricsPort_ = portAfter("metrics on 127.0.0.1:");
    }
    ::close(out[0]);  // the relay writes nothing more to stdout
}

RelayProcess::Result RelayProcess::runToEnd(const std::vector<std::string>& args) {
    int err[2];
    if (::pipe(err) != 0) throw std::runtime_error("pipe failed");
    // Only stderr is captured here, through the write end of the pipe, which is closed in this
    // process so EOF arrives once the relay exits.
    ChildProcess process(program(), args, -1, err[1]);
    ::close(err[1]);
    Result result;
    const auto deadline = Clock::now() + std::chrono::seconds(10);
    // Poll waits at most 100 ms, so the deadline is checked often; the loop ends on EOF (read
    // returns 0) or a read error.
    while (Clock::now() < deadline) {  // past it, the process is killed below
        pollfd p{err[0], POLLIN, 0};
        if (::poll(&p, 1, 100) <= 0) continue;
        char buffer[512];
        const ssize_t n = ::read(err[0], buffer, sizeof buffer);
        if (n <= 0) break;
        result.stderrText.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(err[0]);
    // After EOF the process gets one more second to exit; value_or(-1) makes a relay that has not
    // exited by then report -1.
    result.exitCode = process.waitForExit(std::chrono::seconds(1)).value_or(-1);
    return result;
}

}  // namespace bexel::relay::testing
