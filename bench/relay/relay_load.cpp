// Load generator for relays that speak the Bexel protocol: opens N TLS WebSocket connections in
// groups of k devices, measures the relay's resident memory per idle connection, then sends beats
// at a set total rate and reports deliveries per second, send-to-receive latency and the relay's
// own CPU time per delivery over a steady window (set-up and warm-up excluded).
//
// Each beat carries its send time in microseconds (since the run began) as its seed, so any
// relay that forwards the seed unchanged can be measured without extra members. Given two ports
// (two nodes of a cluster), each group's devices alternate between them and the seed's lowest
// bit tells which node the sender was on, so deliveries across nodes are measured apart.

#include "protocol/model/ids.h"
#include "protocol/model/wire.h"

#include <boost/asio.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

namespace net = boost::asio;
namespace ssl = boost::asio::ssl;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using tcp = net::ip::tcp;
using Steady = std::chrono::steady_clock;
using namespace std::chrono_literals;

namespace {

struct Options {
    std::string host = "127.0.0.1";
    std::vector<std::uint16_t> ports;  // one relay, or two nodes of a cluster
    std::string path = "/v1/ws";
    std::string ca;
    std::string bind;   // source address of the first connection; empty: the system's choice
    int addresses = 1;  // consecutive source addresses from it, one per connection in turn
    int connections = 1000;
    int groupSize = 4;       // 1: each connection alone in a group of its own, nobody to deliver to
    bool reconnect = false;  // a connection the relay ends is opened again, as a flooder would
    double rate = 1000;      // beats per second over all senders
    double seconds = 10;
    int threads = 1;
    int inFlight = 200;  // handshakes at once per thread
    int pid = 0;         // the relay's process, for its memory
    std::string label = "relay";
    double idleSeconds = 2;                            // settling time before memory is read
    double warmupSeconds = 1;                          // beats sent before the CPU window opens
    std::vector<std::pair<std::string, int>> watched;  // other processes whose CPU is reported
};

const Steady::time_point kStart = Steady::now();

std::int64_t sinceStartMicros() {
    return std::chrono::duration_cast<std::chrono::microseconds>(Steady::now() - kStart).count();
}

// Microseconds since the run began, and which node sent, in one seed (0..2^31-1).
std::int64_t seedFor(int node) {
    return ((sinceStartMicros() & 0x3fffffff) << 1) | node;
}

long residentKiB(int pid) {
    if (pid <= 0) return 0;
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
    }
    return 0;
}

// CPU time (user and system, all threads) of a process from /proc/PID/stat, in seconds.
double cpuSeconds(int pid) {
    if (pid <= 0) return 0;
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    // The command name may hold spaces; the fields after it are plain numbers.
    const auto paren = text.rfind(')');
    if (paren == std::string::npos) return 0;
    std::istringstream fields(text.substr(paren + 2));
    std::string field;
    unsigned long long utime = 0, stime = 0;
    for (int i = 3; fields >> field; ++i) {  // field 3 is the state
        if (i == 14) utime = std::stoull(field);
        if (i == 15) {
            stime = std::stoull(field);
            break;
        }
    }
    return static_cast<double>(utime + stime) / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

struct Worker;

class Connection : public std::enable_shared_from_this<Connection> {
  public:
    Connection(Worker& worker, ssl::context& tls, std::string join, int node,
               std::optional<tcp::endpoint> source)
        : worker_(worker),
          tls_(tls),
          ws_(net::make_strand(ioOf(worker)), tls),
          join_(std::move(join)),
          node_(node),
          source_(source) {}

    void start(const tcp::endpoint& endpoint, const Options& options);
    int node() const { return node_; }
    bool send(std::string text);  // false: not queued
    bool joined() const { return joined_ && !ended_; }
    bool ended() const { return ended_; }
    std::shared_ptr<Connection> again() const {
        return std::make_shared<Connection>(worker_, tls_, join_, node_, source_);
    }

  private:
    static net::io_context& ioOf(Worker& worker);
    void fail();
    void read();
    void onMessage(std::string_view text);
    void write();

    Worker& worker_;
    ssl::context& tls_;
    websocket::stream<ssl::stream<tcp::socket>> ws_;
    std::string join_;
    int node_;  // which of the ports it is connected to
    std::optional<tcp::endpoint> source_;
    beast::flat_buffer buffer_;
    std::vector<std::string> queue_;
    bool writing_ = false;
    bool joined_ = false;
    bool ended_ = false;
    bool counted_ = false;
};

struct Worker {
    net::io_context io{1};
    std::vector<std::shared_ptr<Connection>> connections;
    std::vector<std::uint32_t> latencies;  // microseconds, during the beat phase
    std::vector<std::uint32_t> crossNode;  // the same, for senders on another node
    std::atomic<int> joined{0}, failed{0}, pending{0};
    std::atomic<std::uint64_t> received{0}, sent{0}, presence{0}, reconnects{0};
    std::atomic<bool> measuring{false};
    std::atomic<std::uint64_t> held{0};  // counted on the worker's thread at the end
};

net::io_context& Connection::ioOf(Worker& worker) {
    return worker.io;
}

void Connection::start(const tcp::endpoint& endpoint, const Options& options) {
    auto self = shared_from_this();
    auto& socket = beast::get_lowest_layer(ws_);
    if (source_) {
        beast::error_code e;
        socket.open(source_->protocol(), e);
        if (!e) socket.bind(*source_, e);
        if (e) return net::post(socket.get_executor(), [self] { self->fail(); });
    }
    socket.async_connect(endpoint, [self, options](beast::error_code e) {
        if (e) return self->fail();
        SSL_set_tlsext_host_name(self->ws_.next_layer().native_handle(), options.host.c_str());
        self->ws_.next_layer().async_handshake(
            ssl::stream_base::client, [self, options](beast::error_code e2) {
                if (e2) return self->fail();
                self->ws_.async_handshake(
                    options.host + ":" + std::to_string(options.ports[self->node_]), options.path,
                    [self](beast::error_code e3) {
                        if (e3) return self->fail();
                        self->send(self->join_);
                        self->read();
                    });
            });
    });
}

void Connection::fail() {
    if (!counted_) {
        counted_ = true;
        worker_.failed++;
        worker_.pending--;
    }
    ended_ = true;
}

void Connection::read() {
    ws_.async_read(buffer_, [self = shared_from_this()](beast::error_code e, std::size_t) {
        if (e) {
            if (self->joined_) self->ended_ = true;
            return self->fail();
        }
        const auto data = self->buffer_.cdata();
        self->onMessage(std::string_view(static_cast<const char*>(data.data()), data.size()));
        self->buffer_.consume(self->buffer_.size());
        self->read();
    });
}

void Connection::onMessage(std::string_view text) {
    // Plain searches: the generator must not be the bottleneck it measures.
    if (text.find("\"type\":\"beat\"") != std::string_view::npos) {
        const auto at = text.find("\"seed\":");
        if (at == std::string_view::npos) return;
        std::int64_t seed = 0;
        const char* begin = text.data() + at + 7;
        std::from_chars(begin, text.data() + text.size(), seed);
        worker_.received++;
        if (worker_.measuring) {
            const std::int64_t sentAt = seed >> 1;
            const std::int64_t now = sinceStartMicros() & 0x3fffffff;
            const auto latency =
                static_cast<std::uint32_t>(std::max<std::int64_t>(0, now - sentAt));
            worker_.latencies.push_back(latency);
            if ((seed & 1) != node_) worker_.crossNode.push_back(latency);
        }
    } else if (text.find("\"type\":\"joined\"") != std::string_view::npos) {
        if (!joined_ && !counted_) {
            joined_ = true;
            counted_ = true;
            worker_.joined++;
            worker_.pending--;
        }
    } else {
        worker_.presence++;
    }
}

bool Connection::send(std::string text) {
    if (ended_) return false;
    if (queue_.size() >= 256) return false;  // the relay is not taking our writes
    queue_.push_back(std::move(text));
    if (!writing_) write();
    return true;
}

void Connection::write() {
    writing_ = true;
    ws_.text(true);
    ws_.async_write(net::buffer(queue_.front()),
                    [self = shared_from_this()](beast::error_code e, std::size_t) {
                        self->writing_ = false;
                        if (e) {
                            self->ended_ = true;
                            return;
                        }
                        self->queue_.erase(self->queue_.begin());
                        if (!self->queue_.empty()) self->write();
                    });
}

bool parseArgs(int argc, char** argv, Options& o) {
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string flag = argv[i], value = argv[i + 1];
        if (flag == "--port") {
            std::istringstream list(value);  // "P" or "P1,P2"
            for (std::string port; std::getline(list, port, ',');) {
                o.ports.push_back(static_cast<std::uint16_t>(std::stoi(port)));
            }
        } else if (flag == "--watch") {  // NAME=PID
            const auto equals = value.find('=');
            if (equals == std::string::npos) return false;
            o.watched.emplace_back(value.substr(0, equals), std::stoi(value.substr(equals + 1)));
        } else if (flag == "--bind") {
            beast::error_code e;
            net::ip::make_address_v4(value, e);
            if (e) return false;
            o.bind = value;
        } else if (flag == "--addresses")
            o.addresses = std::stoi(value);
        else if (flag == "--reconnect")
            o.reconnect = value == "1";
        else if (flag == "--host")
            o.host = value;
        else if (flag == "--path")
            o.path = value;
        else if (flag == "--ca")
            o.ca = value;
        else if (flag == "--connections")
            o.connections = std::stoi(value);
        else if (flag == "--group-size")
            o.groupSize = std::stoi(value);
        else if (flag == "--rate")
            o.rate = std::stod(value);
        else if (flag == "--seconds")
            o.seconds = std::stod(value);
        else if (flag == "--threads")
            o.threads = std::stoi(value);
        else if (flag == "--in-flight")
            o.inFlight = std::stoi(value);
        else if (flag == "--pid")
            o.pid = std::stoi(value);
        else if (flag == "--label")
            o.label = value;
        else if (flag == "--idle-seconds")
            o.idleSeconds = std::stod(value);
        else if (flag == "--warmup-seconds")
            o.warmupSeconds = std::stod(value);
        else
            return false;
    }
    return !o.ports.empty() && o.ports.size() <= 2 && !o.ca.empty() && o.groupSize >= 1 &&
           o.addresses >= 1 && o.connections >= o.groupSize && o.seconds > 0 && o.seconds < 600 &&
           o.warmupSeconds >= 0 && o.warmupSeconds < o.seconds;
}

}  // namespace

int main(int argc, char** argv) {
    Options o;
    if (argc % 2 == 0 || !parseArgs(argc, argv, o)) {
        std::cerr << "usage: relay_load --port P[,P2] --ca FILE [--connections N] [--group-size K] "
                     "[--rate BEATS_PER_S] [--seconds S] [--warmup-seconds S] [--threads T] "
                     "[--pid RELAY_PID] [--label NAME] [--watch NAME=PID]... "
                     "[--bind SOURCE_IPV4 [--addresses N]] [--reconnect 1]\n";
        return 2;
    }
    ssl::context tls(ssl::context::tls_client);
    tls.load_verify_file(o.ca);
    tls.set_verify_mode(ssl::verify_peer);

    std::vector<tcp::endpoint> endpoints;
    for (std::uint16_t port : o.ports) endpoints.emplace_back(net::ip::make_address(o.host), port);
    // Connection i comes from the (i mod N)-th address from --bind on, so a group's devices come
    // from different addresses, as from different homes.
    std::vector<tcp::endpoint> sources;
    if (!o.bind.empty()) {
        const auto first = net::ip::make_address_v4(o.bind).to_uint();
        for (int a = 0; a < o.addresses; ++a) {
            sources.emplace_back(net::ip::address_v4(first + static_cast<std::uint32_t>(a)), 0);
        }
    }
    std::vector<std::unique_ptr<Worker>> workers;
    for (int t = 0; t < o.threads; ++t) workers.push_back(std::make_unique<Worker>());
    std::vector<std::string> groups;
    for (int g = 0; g < o.connections / o.groupSize; ++g) groups.push_back(bexel::newId());
    const int total = static_cast<int>(groups.size()) * o.groupSize;  // whole groups only
    for (int i = 0; i < total; ++i) {
        Worker& w = *workers[i % o.threads];
        w.connections.push_back(std::make_shared<Connection>(
            w, tls, bexel::encodeJoin(groups[i / o.groupSize], bexel::newId()),
            i % static_cast<int>(o.ports.size()),
            sources.empty() ? std::nullopt : std::optional(sources[i % sources.size()])));
    }

    auto sum = [&](auto member) {
        std::uint64_t s = 0;
        for (auto& w : workers) s += (w.get()->*member).load();
        return s;
    };

    const long rssBefore = residentKiB(o.pid);
    std::vector<std::thread> threads;
    std::atomic<bool> done{false};
    for (auto& w : workers) {
        threads.emplace_back([&o, &endpoints, &done, worker = w.get()] {
            auto guard = net::make_work_guard(worker->io);
            // Start connections with a bounded number of handshakes in flight.
            std::size_t next = 0;
            while (next < worker->connections.size()) {
                while (next < worker->connections.size() && worker->pending < o.inFlight) {
                    worker->pending++;
                    const auto& connection = worker->connections[next++];
                    connection->start(endpoints[connection->node()], o);
                }
                worker->io.run_for(5ms);
            }
            while (!done) worker->io.run_for(50ms);
            worker->held = std::count_if(worker->connections.begin(), worker->connections.end(),
                                         [](const auto& c) { return c->joined(); });
        });
    }
    const auto connectStart = Steady::now();
    while (sum(&Worker::joined) + sum(&Worker::failed) < static_cast<std::uint64_t>(total) &&
           Steady::now() - connectStart < 120s) {
        std::this_thread::sleep_for(20ms);
    }
    const double connectSeconds =
        std::chrono::duration<double>(Steady::now() - connectStart).count();
    std::this_thread::sleep_for(std::chrono::duration<double>(o.idleSeconds));
    const long rssIdle = residentKiB(o.pid);
    const std::uint64_t joined = sum(&Worker::joined);
    // Scripts wait for this line to act while the beats flow.
    std::fprintf(stderr, "%s: %llu of %d joined in %.1f s, beating for %g s\n", o.label.c_str(),
                 static_cast<unsigned long long>(joined), total, connectSeconds, o.seconds);

    // Beat phase: each worker paces its own share of the rate on its own connections.
    std::fprintf(stderr, "beat phase started\n");  // for profilers that sample this phase only
    for (auto& w : workers) w->measuring = true;
    const auto beatStart = Steady::now();
    const auto beatEnd = beatStart + std::chrono::duration_cast<Steady::duration>(
                                         std::chrono::duration<double>(o.seconds));
    const double perWorker = o.rate / o.threads;
    for (auto& w : workers) {
        net::post(w->io, [&, worker = w.get()] {
            auto timer = std::make_shared<net::steady_timer>(worker->io);
            auto cursor = std::make_shared<std::size_t>(0);
            auto tick = std::make_shared<std::function<void()>>();
            // The pending wait owns the tick; the tick itself holds it weakly, or the two would
            // keep each other alive after the last beat.
            *tick = [&, worker, timer, cursor, weakTick = std::weak_ptr(tick)] {
                const auto now = Steady::now();
                if (now >= beatEnd) return;
                const double elapsed = std::chrono::duration<double>(now - beatStart).count();
                const auto due = static_cast<std::uint64_t>(elapsed * perWorker);
                std::size_t tries = 0;
                while (worker->sent < due && tries++ < worker->connections.size()) {
                    auto& c = worker->connections[(*cursor)++ % worker->connections.size()];
                    if (o.reconnect && c->ended() && worker->pending < o.inFlight) {
                        c = c->again();
                        worker->pending++;
                        worker->reconnects++;
                        c->start(endpoints[c->node()], o);
                    }
                    if (!c->joined()) continue;
                    if (!c->send(bexel::encodeBeat(
                            bexel::BexelEvent{bexel::newId(), "ruby", seedFor(c->node())}))) {
                        continue;
                    }
                    worker->sent++;
                    tries = 0;
                }
                timer->expires_after(1ms);
                timer->async_wait([tick = weakTick.lock()](beast::error_code) { (*tick)(); });
            };
            (*tick)();
        });
    }
    // The steady window: after the warm-up, until the last beat is sent. The relay's CPU time and
    // the deliveries that arrive in it give the cost per delivery.
    std::this_thread::sleep_until(beatStart + std::chrono::duration_cast<Steady::duration>(
                                                  std::chrono::duration<double>(o.warmupSeconds)));
    const double cpuOpen = cpuSeconds(o.pid);
    const double ownCpuOpen = cpuSeconds(::getpid());
    const std::uint64_t deliveredOpen = sum(&Worker::received);
    std::vector<double> watchedCpu;
    for (const auto& [name, pid] : o.watched) watchedCpu.push_back(cpuSeconds(pid));
    const auto windowOpen = Steady::now();
    std::this_thread::sleep_until(beatEnd);
    const double cpuClose = cpuSeconds(o.pid);
    const double ownCpuClose = cpuSeconds(::getpid());
    const std::uint64_t deliveredInWindow = sum(&Worker::received) - deliveredOpen;
    const double windowSeconds = std::chrono::duration<double>(Steady::now() - windowOpen).count();
    for (std::size_t i = 0; i < o.watched.size(); ++i) {
        watchedCpu[i] = (cpuSeconds(o.watched[i].second) - watchedCpu[i]) * 100 / windowSeconds;
    }
    const double relayCpu = cpuClose - cpuOpen;
    const double cpuPerDeliveryUs =
        deliveredInWindow ? relayCpu * 1e6 / static_cast<double>(deliveredInWindow) : 0;
    std::this_thread::sleep_until(beatEnd + 1s);  // a second to drain
    for (auto& w : workers) w->measuring = false;
    const double beatSeconds = o.seconds;
    const long rssEnd = residentKiB(o.pid);
    done = true;
    for (auto& t : threads) t.join();
    const std::uint64_t held = sum(&Worker::held);

    std::vector<std::uint32_t> latencies, crossNode;
    for (auto& w : workers) {
        latencies.insert(latencies.end(), w->latencies.begin(), w->latencies.end());
        crossNode.insert(crossNode.end(), w->crossNode.begin(), w->crossNode.end());
    }
    std::sort(latencies.begin(), latencies.end());
    std::sort(crossNode.begin(), crossNode.end());
    auto percentileOf = [](const std::vector<std::uint32_t>& sorted, double p) -> double {
        if (sorted.empty()) return 0;
        return sorted[std::min(sorted.size() - 1, static_cast<std::size_t>(p * sorted.size()))] /
               1000.0;
    };
    auto percentile = [&](double p) { return percentileOf(latencies, p); };
    const std::uint64_t sent = sum(&Worker::sent);
    const std::uint64_t expected = sent * static_cast<std::uint64_t>(o.groupSize - 1);
    const double perConnection =
        joined ? (static_cast<double>(rssIdle - rssBefore) * 1024.0 / static_cast<double>(joined))
               : 0;
    std::printf(
        "%s: connections %d joined %llu held %llu (connect %.1f s) | rss %ld KiB idle %ld KiB "
        "end %ld KiB, %.0f B per idle connection | beats sent %llu (%.0f/s) delivered %zu of "
        "%llu (%.0f/s) | latency ms p50 %.2f p99 %.2f max %.2f | relay CPU %.1f %% of a core, "
        "%.2f us per delivery (generator %.1f %%)\n",
        o.label.c_str(), total, static_cast<unsigned long long>(joined),
        static_cast<unsigned long long>(held), connectSeconds, rssBefore, rssIdle, rssEnd,
        perConnection, static_cast<unsigned long long>(sent), sent / beatSeconds, latencies.size(),
        static_cast<unsigned long long>(expected), latencies.size() / beatSeconds, percentile(0.5),
        percentile(0.99), latencies.empty() ? 0.0 : latencies.back() / 1000.0,
        relayCpu * 100 / windowSeconds, cpuPerDeliveryUs,
        (ownCpuClose - ownCpuOpen) * 100 / windowSeconds);
    if (o.ports.size() > 1) {
        std::printf("%s: across nodes %zu deliveries, latency ms p50 %.2f p99 %.2f max %.2f\n",
                    o.label.c_str(), crossNode.size(), percentileOf(crossNode, 0.5),
                    percentileOf(crossNode, 0.99),
                    crossNode.empty() ? 0.0 : crossNode.back() / 1000.0);
    }
    if (o.reconnect) {
        std::printf("%s: %llu connections opened again in the beat phase, %llu of them joined\n",
                    o.label.c_str(), static_cast<unsigned long long>(sum(&Worker::reconnects)),
                    static_cast<unsigned long long>(sum(&Worker::joined) - joined));
    }
    for (std::size_t i = 0; i < o.watched.size(); ++i) {
        std::printf("%s: %s CPU %.1f %% of a core in the steady window\n", o.label.c_str(),
                    o.watched[i].first.c_str(), watchedCpu[i]);
    }
    // Machine-readable line for the comparison script.
    std::printf(
        "RESULT %s held=%llu delivered_per_s=%.1f p50_ms=%.3f p99_ms=%.3f bytes_per_conn=%.0f "
        "cpu_us_per_delivery=%.3f relay_cpu_pct=%.1f",
        o.label.c_str(), static_cast<unsigned long long>(held), latencies.size() / beatSeconds,
        percentile(0.5), percentile(0.99), perConnection, cpuPerDeliveryUs,
        relayCpu * 100 / windowSeconds);
    if (o.ports.size() > 1) {
        std::printf(" cross_p50_ms=%.3f cross_p99_ms=%.3f", percentileOf(crossNode, 0.5),
                    percentileOf(crossNode, 0.99));
    }
    for (std::size_t i = 0; i < o.watched.size(); ++i) {
        std::printf(" %s_cpu_pct=%.1f", o.watched[i].first.c_str(), watchedCpu[i]);
    }
    std::printf("\n");
    return 0;
}
