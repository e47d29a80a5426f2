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
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace bexel::relay::transport {

class Connection;

// A socket bound to one I/O thread's context (smaller than one with a polymorphic executor).
using Socket =
    boost::asio::basic_stream_socket<boost::asio::ip::tcp, boost::asio::io_context::executor_type>;

class IoThread;

// A connection on its way from one thread to another: its socket, and the join with the bytes
// read behind it, which the new thread handles first.
struct Handover {
    int descriptor = -1;
    boost::asio::ip::tcp protocol = boost::asio::ip::tcp::v4();
    std::string text;
    std::string rest;
};

// What every connection of the server shares.
struct ServerParts {
    const Settings& settings;
    Hub& hub;
    Metrics& metrics;
    ConnectionTable& table;
    const std::vector<IoThread*>& threads;  // all of them, in a fixed order
};

// One I/O thread: its own io_context, the connections it serves and their deadlines. A
// connection is served by one thread at a time, so its own work needs no lock; a connection
// whose first message joins a group moves to the group's home thread, so a beat's fan-out
// normally stays on one thread. Work from elsewhere (a close, a beat of a group whose members
// are not all home yet) arrives as letters in the thread's inbox, with one wake-up per batch of
// letters rather than one per message; and a connection's output is written once per turn of
// the loop, however many messages the turn gave it.
class IoThread {
  public:
    // `server` outlives the thread and every connection it ever served.
    explicit IoThread(const ServerParts& server);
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
    // Takes over a connection that another thread has let go of.
    void adopt(std::shared_ptr<Connection> connection, Handover handover);
    // The home thread of a group, by the key the hub gives its join.
    IoThread& homeOf(std::size_t groupKey) const;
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
    // Runs the handlers that are ready, after the loop has stopped; how many ran.
    std::size_t poll();

  private:
    struct Letter {
        std::shared_ptr<Connection> to;
        SharedText text;  // a message, or nothing for a close
        CloseReason reason = CloseReason::shuttingDown;
    };
    static constexpr std::size_t kReadBufferSize = 16 * 1024;  // a TLS record's plaintext

    void send(Letter letter);
    void track(const std::shared_ptr<Connection>& connection);
    void readInbox();
    void flushAll();
    void tick();

    const ServerParts& server_;
    boost::asio::io_context io_{1};  // first: everything below uses it
    boost::asio::steady_timer ticker_{io_};
    std::int64_t nowMs_ = 0;
    std::unique_ptr<char[]> readBuffer_;
    std::string writeBuffer_;

    std::vector<std::shared_ptr<Connection>> connections_;
    // Set by closeAll: a connection that arrives afterwards, new or from another thread, is
    // closed the same way.
    std::optional<CloseReason> closing_;
    std::vector<std::shared_ptr<Connection>> toFlush_, flushing_;
    bool flushPosted_ = false;

    std::mutex inboxMutex_;
    std::vector<Letter> inbox_;  // guarded by inboxMutex_
    bool inboxPosted_ = false;   // guarded by inboxMutex_
    std::vector<Letter> reading_;
};

}  // namespace bexel::relay::transport
