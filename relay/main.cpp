#include "relay/log.h"
#include "relay/server.h"
#include "relay/settings.h"
#include "relay/transport/tls.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <iostream>

int main(int argc, char** argv) {
    using namespace bexel::relay;
    // A peer that vanishes mid-write must give an error, not kill the relay.
    std::signal(SIGPIPE, SIG_IGN);
    const std::vector<std::string> args(argv + 1, argv + argc);
    const ParsedSettings parsed = parseSettings(args, [](const std::string& name) {
        const char* value = std::getenv(name.c_str());
        return value ? std::optional<std::string>(value) : std::nullopt;
    });
    if (std::holds_alternative<HelpRequested>(parsed)) {
        std::cout << helpText();
        return 0;
    }
    if (const auto* request = std::get_if<PinRequested>(&parsed)) {
        const auto loaded = transport::loadPin(request->certFile);
        if (!loaded.pin) {
            std::cerr << "bexel-relay: " << loaded.error << "\n";
            return 2;
        }
        std::cout << bexel::pinText(*loaded.pin) << "\n";
        return 0;
    }
    if (const auto* error = std::get_if<SettingsError>(&parsed)) {
        std::cerr << "bexel-relay: " << error->message << " (see --help)\n";
        return 2;
    }
    Server server(std::get<Settings>(parsed));
    if (const auto error = server.open()) {
        std::cerr << "bexel-relay: " << error->message << "\n";
        return error->fileError ? 2 : 1;
    }
    // Tests and scripts read this one line to learn the port.
    std::cout << "listening on " << server.localEndpoint() << std::endl;
    if (const auto metrics = server.metricsEndpoint()) {
        std::cout << "metrics on " << *metrics << std::endl;
    }
    server.run();
    // The last lines, unless the log's sink has stopped taking them.
    flushLog(std::chrono::seconds(2));
    return 0;
}
