#include "relay/server.h"

#include "relay/cluster/redis_broker.h"
#include "relay/hub.h"
#include "relay/log.h"
#include "relay/open_files.h"
#include "relay/transport/connection_table.h"
#include "relay/transport/io_thread.h"
#include "relay/transport/listener.h"
#include "relay/transport/operator_listener.h"
#include "relay/transport/tls.h"

#include <boost/asio/ip/address.hpp>
#include <boost/asio/signal_set.hpp>
#include <boost/asio/steady_timer.hpp>

#include <thread>

namespace bexel::relay {

namespace net = boost::asio;
using tcp = net::ip::tcp;
using namespace std::chrono_literals;

namespace {

constexpr auto kShutdownGrace = 3s;
// After the grace, connections still open are dropped; this long is left for their operations to
// end.
constexpr auto kAbortGrace = 1s;

std::string describe(const tcp::endpoint& endpoint) {
    const auto address = endpoint.address();
    const std::string host =
        address.is_v6() ? "[" + address.to_string() + "]" : address.to_string();
    return host + ":" + std::to_string(endpoint.port());
}

unsigned threadCount(const Settings& settings) {
    if (settings.threads) return settings.threads;
    return std::max(1u, std::thread::hardware_concurrency());
}

// Makes the threads and lists them in `list`, the order in which groups are given homes.
std::vector<std::unique_ptr<transport::IoThread>> makeThreads(
    unsigned count, const transport::ServerParts& parts, std::vector<transport::IoThread*>& list) {
    std::vector<std::unique_ptr<transport::IoThread>> threads;
    for (unsigned i = 0; i < count; ++i) {
        threads.push_back(std::make_unique<transport::IoThread>(parts));
        list.push_back(threads.back().get());
    }
    return threads;
}

}  // namespace

// Thread 0 runs on the caller of run() and also holds the listener, the signals and the stop;
// the others only serve connections. Declaration order is destruction order in reverse: the
// threads (and whatever connections their contexts still hold) go before the parts they use.
struct Server::State {
    explicit State(Settings s)
        : settings(std::move(s)),
          hub(settings.limits, clock, metrics),
          table(settings, metrics),
          parts{settings, hub, metrics, table, threadList},
          threads(makeThreads(threadCount(settings), parts, threadList)),
          listener(main(), parts),
          operators(main(), metrics),
          signals(main(), SIGINT, SIGTERM, SIGHUP),
          stopTimer(main()) {
        if (settings.redis) {
            broker = std::make_unique<cluster::RedisBroker>(
                main(),
                cluster::RedisBrokerOptions{*settings.redis, settings.presenceTtl,
                                            settings.limits.devicesPerGroup},
                hub, metrics, clock);
            hub.attach(*broker);
        }
    }

    // Connections that are left end before the broker their leaves go to.
    ~State() {
        for (auto& thread : threads) thread->dropAll();
    }

    net::io_context& main() { return threads.front()->io(); }

    void reloadTls() {
        transport::TlsLoad loaded = transport::loadTls(settings.certFile, settings.keyFile);
        if (!loaded.context) {
            logLine("reload failed, keeping the old certificate: " + loaded.error);
            return;
        }
        listener.useTls(std::move(loaded.context));
        logLine("reloaded certificate and key");
    }

    void waitForSignals() {
        signals.async_wait([this](const boost::system::error_code& error, int signal) {
            if (error) return;
            if (signal == SIGHUP) {
                reloadTls();
                waitForSignals();
                return;
            }
            stop();
        });
    }

    // On thread 0, where the signals arrive: the executor of the listeners it closes.
    void stop() {
        if (stopping) return;
        stopping = true;
        logLine("stopping: closing " + std::to_string(table.size()) + " connections");
        listener.close();
        operators.close();
        for (auto& thread : threads) thread->closeAll(CloseReason::shuttingDown);
        stopDeadline = std::chrono::steady_clock::now() + kShutdownGrace;
        awaitDrained();
    }

    // Ends every connection while all the threads' contexts still exist. Ending one may leave
    // work in any context (a completion, a connection on its way to another thread, a letter),
    // so rounds go on until one finds nothing left to run.
    void settle() {
        for (;;) {
            for (auto& thread : threads) thread->dropAll();
            std::size_t ran = 0;
            for (auto& thread : threads) ran += thread->poll();
            if (ran == 0) return;
        }
    }

    void awaitDrained() {
        const auto now = std::chrono::steady_clock::now();
        // A cluster node also lets Redis hear that its members left.
        const bool drained = table.size() == 0 && (!broker || broker->idle());
        if (drained || now >= stopDeadline + kAbortGrace) {
            signals.cancel();
            for (auto& thread : threads) thread->stop();
            return;
        }
        if (now >= stopDeadline && !aborted) {
            // Peers that did not answer the close in time are cut off.
            aborted = true;
            for (auto& thread : threads) thread->abortAll();
        }
        stopTimer.expires_after(20ms);
        stopTimer.async_wait([this](const boost::system::error_code&) { awaitDrained(); });
    }

    Settings settings;
    SystemClock clock;
    Metrics metrics;
    Hub hub;
    transport::ConnectionTable table;
    std::vector<transport::IoThread*> threadList;
    const transport::ServerParts parts;
    std::vector<std::unique_ptr<transport::IoThread>> threads;
    transport::Listener listener;
    transport::OperatorListener operators;
    net::signal_set signals;
    net::steady_timer stopTimer;
    std::chrono::steady_clock::time_point stopDeadline;
    bool stopping = false;
    bool aborted = false;
    std::unique_ptr<cluster::RedisBroker> broker;  // in a cluster; goes first, while main() runs
};

Server::Server(Settings settings) : state_(std::make_unique<State>(std::move(settings))) {
    setQuiet(state_->settings.quiet);
}

Server::~Server() = default;

std::optional<Server::OpenError> Server::open() {
    State& s = *state_;
    transport::TlsLoad loaded = transport::loadTls(s.settings.certFile, s.settings.keyFile);
    if (!loaded.context) return OpenError{loaded.error, true};
    s.listener.useTls(std::move(loaded.context));

    boost::system::error_code error;
    const tcp::endpoint endpoint(net::ip::make_address(s.settings.listenAddress, error),
                                 s.settings.listenPort);
    if (error) return OpenError{"bad listen address: " + error.message(), true};
    if (auto failure = s.listener.open(endpoint)) {
        return OpenError{"cannot listen on " + describe(endpoint) + ": " + *failure};
    }
    if (!s.settings.metricsAddress.empty()) {
        const tcp::endpoint operators(net::ip::make_address(s.settings.metricsAddress, error),
                                      s.settings.metricsPort);
        if (error) return OpenError{"bad metrics address: " + error.message(), true};
        if (auto failure = s.operators.open(operators)) {
            return OpenError{"cannot listen on " + describe(operators) + ": " + *failure};
        }
    }
    limitConnectionsToOpenFiles();
    return std::nullopt;
}

// Connections past the limit are closed as soon as they are accepted; so that this always works,
// the limit stays below the open-files limit by the descriptors everything else needs.
void Server::limitConnectionsToOpenFiles() {
    State& s = *state_;
    const std::uint64_t openFiles = raiseOpenFileLimit();
    const std::size_t configured = s.settings.maxConnections;
    s.settings.maxConnections = connectionCap(openFiles, s.threads.size(), configured);
    s.metrics.connectionLimit = static_cast<std::int64_t>(s.settings.maxConnections);
    std::string line = "open files: " + std::to_string(openFiles) + "; connections up to " +
                       std::to_string(s.settings.maxConnections) + ", not joined yet up to " +
                       std::to_string(s.table.pendingLimit());
    if (s.settings.maxConnections < configured) {
        line += " (--max-connections " + std::to_string(configured) + " does not fit)";
    }
    logLine(line);
}

std::string Server::localEndpoint() const {
    return describe(state_->listener.localEndpoint());
}

std::optional<std::string> Server::metricsEndpoint() const {
    if (state_->settings.metricsAddress.empty()) return std::nullopt;
    return describe(state_->operators.localEndpoint());
}

void Server::run() {
    State& s = *state_;
    s.waitForSignals();
    if (s.broker) s.broker->start();
    s.listener.start();
    s.operators.start();
    std::vector<std::thread> workers;
    for (std::size_t i = 1; i < s.threads.size(); ++i) {
        workers.emplace_back([thread = s.threads[i].get()] { thread->run(); });
    }
    s.threads.front()->run();
    for (auto& worker : workers) worker.join();
    // Connections that outlived the abort grace end here, while the hub is still there.
    s.settle();
    logLine("stopped");
}

}  // namespace bexel::relay
