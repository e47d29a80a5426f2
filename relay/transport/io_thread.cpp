/*
 * Runs one Asio event loop that owns a list of connections and serves them only from that loop.
 * Other threads reach it by posting: adopt hands over new sockets or moved connections, and send
 * puts letters (text or a close) in a mutex-guarded inbox that one posted readInbox drains. Output
 * is batched, since flushSoon lists each connection once and a single posted flushAll writes them
 * all. A repeating tick refreshes the cached clock and lets each connection check its deadlines.
 * closeAll, abortAll and dropAll iterate over copies of the list, so connections leaving it
 * meanwhile do not disturb the loop.
 */
#include "relay/transport/io_thread.h"

#include "relay/transport/connection.h"

#include <boost/asio/post.hpp>

#include <chrono>

namespace bexel::relay::transport {

namespace net = boost::asio;
using namespace std::chrono_literals;

namespace {

// How often deadlines are checked: the resolution of every connection timeout.
constexpr auto kTick = 250ms;

// Set only while run or poll executes on this thread, so current() is null outside an event loop.
thread_local IoThread* currentThread = nullptr;

std::int64_t steadyMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

}  // namespace

IoThread::IoThread(const ServerParts& server)
    : server_(server), nowMs_(steadyMs()), readBuffer_(new char[kReadBufferSize]) {
    writeBuffer_.reserve(kReadBufferSize + 1024);
}

IoThread::~IoThread() {
    dropAll();
}

IoThread* IoThread::current() {
    return currentThread;
}

void IoThread::run() {
    currentThread = this;
    tick();
    io_.run();
    currentThread = nullptr;
}

void IoThread::stop() {
    io_.stop();
}

std::size_t IoThread::poll() {
    // poll returns at once on a stopped or run-out io_context unless restarted. It runs only the
    // handlers already ready and returns their count.
    io_.restart();
    currentThread = this;
    const std::size_t ran = io_.poll();
    currentThread = nullptr;
    return ran;
}

void IoThread::adopt(Socket socket, TlsContext tls, net::ip::address remote) {
    net::post(io_, [this, socket = std::move(socket), tls = std::move(tls),
                    remote = std::move(remote)]() mutable {
        auto connection =
            std::make_shared<Connection>(*this, server_, std::move(socket), tls, std::move(remote));
        track(connection);
        connection->start();
        // A connection adopted after closeAll still gets the close, because closeAll reached only
        // the connections tracked at that moment.
        if (closing_) connection->requestClose(*closing_);
    });
}

void IoThread::adopt(std::shared_ptr<Connection> connection, Handover handover) {
    net::post(io_,
              [this, connection = std::move(connection), handover = std::move(handover)]() mutable {
                  track(connection);
                  connection->arrive(*this, handover);
                  if (closing_) connection->requestClose(*closing_);
              });
}

IoThread& IoThread::homeOf(std::size_t groupKey) const {
    // Groups are spread by key modulo the thread count: with 4 threads, key 10 lives on thread 2.
    return *server_.threads[groupKey % server_.threads.size()];
}

void IoThread::track(const std::shared_ptr<Connection>& connection) {
    // The slot is the connection's index in connections_, kept so that forget can remove it by
    // moving the last entry into its place.
    connection->slot = connections_.size();
    connections_.push_back(connection);
}

void IoThread::post(std::shared_ptr<Connection> to, SharedText text) {
    send({std::move(to), std::move(text)});
}

void IoThread::post(std::shared_ptr<Connection> to, CloseReason reason) {
    send({std::move(to), nullptr, reason});
}

void IoThread::send(Letter letter) {
    bool wake = false;
    {
        std::lock_guard lock(inboxMutex_);
        inbox_.push_back(std::move(letter));
        // Only the letter that finds no drain pending posts readInbox. Later letters ride on that
        // post until readInbox clears the flag.
        wake = !std::exchange(inboxPosted_, true);
    }
    if (wake) net::post(io_, [this] { readInbox(); });
}

void IoThread::readInbox() {
    {
        std::lock_guard lock(inboxMutex_);
        // Swapping under the lock keeps the lock short. Letters sent while the loop below runs
        // land in the fresh inbox and post a new drain, because the flag is cleared together with
        // the swap.
        reading_.swap(inbox_);
        inboxPosted_ = false;
    }
    for (Letter& letter : reading_) {
        // A letter without text is a close request.
        if (letter.text) {
            letter.to->enqueueLetter(std::move(letter.text));
        } else {
            letter.to->requestClose(letter.reason);
        }
    }
    reading_.clear();
}

void IoThread::flushSoon(const std::shared_ptr<Connection>& connection) {
    if (connection->flushQueued) return;
    connection->flushQueued = true;
    toFlush_.push_back(connection);
    // Connections that get output before flushAll runs join toFlush_ and are written in that same
    // pass.
    if (!std::exchange(flushPosted_, true)) net::post(io_, [this] { flushAll(); });
}

// Runs after the handlers that were ready when the first connection had output, so each
// connection writes what all of them gave it in one go.
void IoThread::flushAll() {
    flushPosted_ = false;
    // A flush that queues further output lands in toFlush_ for the next pass, not in the vector
    // being iterated. The flag is cleared before flush so that requeueing is possible.
    flushing_.swap(toFlush_);
    for (const auto& connection : flushing_) {
        connection->flushQueued = false;
        connection->flush();
    }
    flushing_.clear();
}

void IoThread::forget(Connection& connection) {
    const std::size_t slot = connection.slot;
    // Ignores a connection that was already forgotten or never tracked here: its slot must still
    // point back to it.
    if (slot >= connections_.size() || connections_[slot].get() != &connection) return;
    connections_[slot] = std::move(connections_.back());
    connections_[slot]->slot = slot;
    connections_.pop_back();
}

void IoThread::tick() {
    nowMs_ = steadyMs();
    // Backwards, so a connection that ends (and leaves its slot to the last one) skips nobody.
    for (std::size_t i = connections_.size(); i-- > 0;) {
        // Ending connections may shrink the list by more than one below i.
        if (i >= connections_.size()) continue;
        // The copied pointer keeps the connection alive while its tick ends it and it leaves the
        // list.
        const std::shared_ptr<Connection> connection = connections_[i];
        connection->tick(nowMs_);
    }
    ticker_.expires_after(kTick);
    ticker_.async_wait([this](boost::system::error_code error) {
        // A cancelled timer, as in dropAll, stops the ticking. Otherwise tick re-arms itself every
        // kTick.
        if (!error) tick();
    });
}

void IoThread::closeAll(CloseReason reason) {
    net::post(io_, [this, reason] {
        // Remembered so that connections adopted later are closed on arrival.
        closing_ = reason;
        for (const auto& connection : std::vector(connections_)) connection->requestClose(reason);
    });
}

void IoThread::abortAll() {
    net::post(io_, [this] {
        for (const auto& connection : std::vector(connections_)) connection->abort();
    });
}

void IoThread::dropAll() {
    ticker_.cancel();
    for (const auto& connection : std::vector(connections_)) connection->abort();
    toFlush_.clear();
    flushing_.clear();
    inbox_.clear();
    reading_.clear();
}

}  // namespace bexel::relay::transport
