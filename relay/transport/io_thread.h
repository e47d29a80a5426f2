#pragma once

#include "relay/hub.h"
#include "relay/settings.h"
#include "relay/transport/connection_table.h"
#include "relay/transport/tls.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>

#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <vector>

namespace bexel::relay::transport {

class Connection;

// A socket bound to one I/O thread's context (smaller than one with a polymorphic executor).
using Socket =
    boost::asio::basic_stream_socket<boost::asio::ip::tcp, boost::asio::io_context::executor_type>;

// What every connection of the server shares.
struct ServerParts {
    const Settings& settings;
    Hub& hub;
    Metrics& metrics;
    ConnectionTable& table;
};

// One I/O thread: its own io_context, the connections it serves and their deadlines. A
// connection lives on one thread for good, so its own work needs no lock. Work from elsewhere
// (a beat fanned out by another thread, a close) arrives as letters in the thread's inbox, with
// one wake-up per batch of letters rather than one per message; and a connection's output is
// written once per turn of the loop, however many messages the turn gave it.
class IoThread {
  public:
    explicit IoThread(ServerParts server);
    ~IoThread();
    IoThread(const IoThread&) = delete;
    IoThread& operator=(const IoThread&) = delete;

    boost::asio::io_context& io() { return io_; }

    // Serves until stop().
    void run();
    void stop();

    // The I/O thread the caller runs on, or nothing on other threads.
    static IoThread* current();

    // From any thread.
    void adopt(Socket socket, TlsContext tls, boost::asio::ip::address remote);
    void post(std::shared_ptr<Connection> to, SharedText text);
    void post(std::shared_ptr<Connection> to, CloseReason reason);
    void closeAll(CloseReason reason);
    void abortAll();

    // On this thread only.
    void flushSoon(const std::shared_ptr<Connection>& connection);
    void forget(Connection& connection);
    // Steady milliseconds as of the last tick: coarse, and free to read.
    std::int64_t nowMs() const { return nowMs_; }
    std::span<char> readBuffer() { return {readBuffer_.get(), kReadBufferSize}; }
    std::string& writeBuffer() { return writeBuffer_; }
    // Ends every connection at once; for after the loop has stopped.
    void dropAll();

  private:
    struct Letter {
        std::shared_ptr<Connection> to;
        SharedText text;  // a message, or nothing for a close
        CloseReason reason = CloseReason::shuttingDown;
    };
    static constexpr std::size_t kReadBufferSize = 16 * 1024;  // a TLS record's plaintext

    void send(Letter letter);
    void readInbox();
    void flushAll();
    void tick();

    const ServerParts server_;
    boost::asio::io_context io_{1};  // first: everything below uses it
    boost::asio::steady_timer ticker_{io_};
    std::int64_t nowMs_ = 0;
    std::unique_ptr<char[]> readBuffer_;
    std::string writeBuffer_;

    std::vector<std::shared_ptr<Connection>> connections_;
    std::vector<std::shared_ptr<Connection>> toFlush_, flushing_;
    bool flushPosted_ = false;

    std::mutex inboxMutex_;
    std::vector<Letter> inbox_;  // guarded by inboxMutex_
    bool inboxPosted_ = false;   // guarded by inboxMutex_
    std::vector<Letter> reading_;
};

}  // namespace bexel::relay::transport
