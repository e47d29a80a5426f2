#pragma once

#include "protocol/websocket/frames.h"
#include "relay/budget/message_budget.h"
#include "relay/hub.h"
#include "relay/transport/http_reply.h"
#include "relay/transport/io_thread.h"
#include "relay/transport/tls.h"

#include <boost/beast/http/parser.hpp>

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace bexel::relay::transport {

// One client connection: TLS, then one HTTP request (the WebSocket upgrade, an operator
// endpoint or an error), then WebSocket frames feeding the hub. Lives on one I/O thread; the
// Peer calls may come from any thread and only queue work there.
//
// Socket reads go through Asio into a small buffer of the connection's own (a beat's record fits,
// and Asio then skips the read that would find nothing); TLS decrypts into the thread's shared
// buffer, and whole frames go on from there in place. OpenSSL gives its record buffers back when
// idle. Output (the hub's messages, pongs, the close frame) is gathered into one TLS write per
// turn.
class Connection final : public Peer {
  public:
    Connection(IoThread& thread, const ServerParts& server, Socket socket, const TlsContext& tls,
               boost::asio::ip::address remote);
    ~Connection() override;

    void deliver(SharedText text) override;
    void close(CloseReason reason) override;

    // The rest runs on the connection's thread.
    void start();
    // Goes on, on the thread that adopted it, from where another thread let go of it.
    void arrive(IoThread& thread, Handover& handover);
    void enqueue(SharedText text);
    // A message that came as a letter from another thread.
    void enqueueLetter(SharedText text);
    void requestClose(CloseReason reason);
    void flush();
    void tick(std::int64_t nowMs);
    void abort();  // ends at once, without a close handshake

    // The thread's bookkeeping.
    std::size_t slot = 0;
    bool flushQueued = false;

  private:
    enum class Phase {
        tlsHandshake,
        httpRequest,
        open,          // WebSocket messages flow
        closing,       // our close frame is out; waiting for the peer's
        shuttingDown,  // our last bytes and close_notify go out; waiting for the peer to end
        ended,
    };

    std::shared_ptr<Connection> self() {
        return std::static_pointer_cast<Connection>(shared_from_this());
    }

    void handshake();
    bool proceed(TlsStream::Result result);
    void readAvailable();
    void take(std::span<char> bytes);
    void takeRequest(std::span<char> bytes);
    void takeFrames(std::span<char> bytes);
    bool withinBudget();
    void onPing(std::string_view payload);
    // Messages waiting to go out, a pong owed included: what the send queue's bound counts.
    std::size_t waiting() const { return queue_.size() + (pongOwed_ ? 1 : 0); }
    void dropPong();
    void onText(std::string_view text);
    IoThread* homeFor(std::string_view text);
    void handOver();
    void closeFor(CloseReason reason);
    void fail(std::uint16_t code);
    void shutDown();
    void finish();
    bool writeOut();
    void readMore();
    void onRead(boost::system::error_code error, std::size_t n);
    void waitWritable();
    void onWritable();

    IoThread* thread_;  // the one thread that serves it (from a join on, its group's)
    const ServerParts& server_;
    Socket socket_;  // before tls_: the stream uses its descriptor until it is freed
    std::array<char, 128> inbound_;  // read from the socket, supplied to tls_; a beat fits
    TlsStream tls_;
    boost::asio::ip::address remote_;
    Phase phase_ = Phase::tlsHandshake;

    // The request, while it is being read.
    struct Request {
        boost::beast::http::request_parser<boost::beast::http::empty_body> parser;
        std::string bytes;
    };
    std::unique_ptr<Request> request_;

    websocket::FrameReader frames_;
    MessageHandler handler_;
    MessageBudget budget_;

    std::vector<SharedText> queue_;  // messages not yet written
    std::string out_;                // frames and bytes of our own, written before the queue
    std::string unsent_;             // a write the socket could not take yet, as handed to TLS
    // The pong owed for the latest ping: one at most, however many pings came meanwhile.
    std::string pong_;
    bool pongOwed_ = false;
    std::optional<CloseReason> closeRequested_;

    std::int64_t deadlineMs_ = 0;  // for the handshake, the request and the close phases
    std::int64_t joinDeadlineMs_ = 0;
    std::int64_t lastHeardMs_ = 0;
    bool upgraded_ = false;
    bool pinged_ = false;
    bool reading_ = false;
    bool writeWaiting_ = false;
    bool readNeedsWritable_ = false;  // TLS must write before it can read on
    bool closeNotifySent_ = false;
    bool joinCounted_ = false;               // the table counts it as joined
    std::atomic<std::uint32_t> letters_{0};  // messages posted to this thread, not yet queued
    // A join for a group served by another thread, with the bytes read behind it: set while
    // reading, acted on when the read is done.
    struct Move {
        IoThread* home;
        std::string text;
        std::string rest;
    };
    std::unique_ptr<Move> move_;
};

}  // namespace bexel::relay::transport
