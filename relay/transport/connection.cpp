#include "relay/transport/connection.h"

#include "protocol/model/wire.h"
#include "relay/log.h"

#include <boost/asio/buffer.hpp>

#include <unistd.h>

#include <chrono>

namespace bexel::relay::transport {

namespace net = boost::asio;
namespace http = boost::beast::http;
using namespace bexel::websocket;
using namespace std::chrono_literals;

namespace {

constexpr std::int64_t kTlsHandshakeMs = 10'000;  // from accept until the request is in
constexpr std::int64_t kCloseMs = 5'000;          // for the closing handshakes
constexpr std::size_t kMaxRequestHeader = 8192;
constexpr std::size_t kMaxWrite = 16 * 1024;  // one TLS record

std::int64_t milliseconds(std::chrono::seconds duration) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(duration).count();
}

struct CloseFrame {
    std::uint16_t code;
    const char* reason;
};

CloseFrame closeFrameFor(CloseReason reason) {
    switch (reason) {
        case CloseReason::joinExpected:
            return {closecode::policyViolation, "join expected"};
        case CloseReason::joinTimeout:
            return {closecode::policyViolation, "join timeout"};
        case CloseReason::groupFull:
            return {closecode::policyViolation, "group full"};
        case CloseReason::replaced:
            return {closecode::policyViolation, "replaced"};
        case CloseReason::badFrame:
            return {closecode::unsupportedData, "text only"};
        case CloseReason::slowReader:
            return {closecode::policyViolation, "too slow"};
        case CloseReason::overBudget:
            return {closecode::policyViolation, "too many messages"};
        case CloseReason::shuttingDown:
            return {closecode::goingAway, "shutting down"};
    }
    return {closecode::policyViolation, ""};
}

template <typename Value>
void releaseMemory(Value& value) {
    Value().swap(value);
}

}  // namespace

Connection::Connection(IoThread& thread, const ServerParts& server, Socket socket,
                       const TlsContext& tls, net::ip::address remote)
    : thread_(&thread),
      server_(server),
      socket_(std::move(socket)),
      tls_(tls.get(), socket_.native_handle()),
      remote_(std::move(remote)),
      frames_(websocket::Sender::client, kMaxMessageLength),
      handler_(server.hub, *this, AddressKey::of(remote_)),
      budget_(server.settings.messages, thread.nowMs()) {}

Connection::~Connection() {
    server_.table.release(remote_, joinCounted_);
}

// The hub hands a member its messages one at a time, in the order it decided them, and they must
// go out in that order. A message from another thread travels as a letter; one made on this
// thread goes straight to the queue only while no letter is on its way, or it would overtake them.
// The hub calls under the group's lock, so a later call here sees the count of an earlier letter.
void Connection::deliver(SharedText text) {
    if (IoThread::current() == thread_ && letters_.load(std::memory_order_relaxed) == 0) {
        return enqueue(std::move(text));
    }
    letters_.fetch_add(1, std::memory_order_relaxed);
    thread_->post(self(), std::move(text));
}

void Connection::enqueueLetter(SharedText text) {
    letters_.fetch_sub(1, std::memory_order_relaxed);
    enqueue(std::move(text));
}

void Connection::close(CloseReason reason) {
    if (IoThread::current() == thread_) return requestClose(reason);
    thread_->post(self(), reason);
}

void Connection::start() {
    boost::system::error_code ignored;
    socket_.set_option(net::ip::tcp::no_delay(true), ignored);
    socket_.non_blocking(true, ignored);
    deadlineMs_ = thread_->nowMs() + kTlsHandshakeMs;
    handshake();
}

void Connection::handshake() {
    if (!proceed(tls_.handshake())) return;
    phase_ = Phase::httpRequest;
    request_ = std::make_unique<Request>();
    request_->parser.header_limit(kMaxRequestHeader);
    request_->parser.body_limit(0);
    readAvailable();
}

// True when the TLS call is done; otherwise arranges what it waits for, or ends the connection.
bool Connection::proceed(TlsStream::Result result) {
    switch (result) {
        case TlsStream::Result::done:
            return true;
        case TlsStream::Result::wantRead:
            readMore();
            return false;
        case TlsStream::Result::wantWrite:
            waitWritable();
            return false;
        default:
            finish();
            return false;
    }
}

// Decrypts what the socket gave until TLS wants more, then reads more.
void Connection::readAvailable() {
    const std::span<char> buffer = thread_->readBuffer();
    while (phase_ != Phase::ended && !move_) {
        std::size_t got = 0;
        switch (tls_.read(buffer, got)) {
            case TlsStream::Result::done:
                take(buffer.first(got));
                break;
            case TlsStream::Result::wantRead:
                return readMore();
            case TlsStream::Result::wantWrite:
                readNeedsWritable_ = true;
                return waitWritable();
            default:  // close_notify, or a TLS error: nothing more comes
                return finish();
        }
    }
}

void Connection::take(std::span<char> bytes) {
    switch (phase_) {
        case Phase::httpRequest:
            return takeRequest(bytes);
        case Phase::open:
        case Phase::closing:
            return takeFrames(bytes);
        default:
            return;  // after our close, the rest is dropped
    }
}

void Connection::takeRequest(std::span<char> bytes) {
    std::string& buffered = request_->bytes;
    buffered.append(bytes.data(), bytes.size());
    boost::system::error_code error;
    buffered.erase(0, request_->parser.put(net::buffer(buffered), error));
    if (error == http::error::need_more) return;  // the parser enforces the header limit
    if (error || !request_->parser.is_done()) return finish();

    const HttpReply reply =
        answerRequest(request_->parser.get(), server_.settings.path, server_.metrics);
    // A client may send its first frames right behind the request.
    std::string early = std::move(buffered);
    request_.reset();
    out_ += reply.bytes;
    if (!reply.upgrade) {
        shutDown();
    } else {
        upgraded_ = true;
        phase_ = Phase::open;
        lastHeardMs_ = thread_->nowMs();
        joinDeadlineMs_ = lastHeardMs_ + milliseconds(server_.settings.joinTimeout);
        takeFrames(early);
    }
    thread_->flushSoon(self());
}

void Connection::takeFrames(std::span<char> bytes) {
    while (phase_ == Phase::open || phase_ == Phase::closing) {
        const FrameReader::Event event = frames_.next(bytes);
        switch (event.kind) {
            case FrameReader::Kind::needMore:
                frames_.releaseMemory();
                return;
            case FrameReader::Kind::text:
                if (phase_ != Phase::open || !withinBudget()) break;
                if (IoThread* home = homeFor(event.payload)) {
                    // Reading stops here; the read handler hands the connection over.
                    move_ = std::make_unique<Move>(Move{home, std::string(event.payload),
                                                        std::string(bytes.data(), bytes.size())});
                    return;
                }
                onText(event.payload);
                break;
            case FrameReader::Kind::binary:
                if (phase_ == Phase::open) {
                    server_.metrics.closedBadFrame.fetch_add(1, std::memory_order_relaxed);
                    closeFor(CloseReason::badFrame);
                }
                break;
            case FrameReader::Kind::ping:
                if (phase_ == Phase::open) onPing(event.payload);
                break;
            case FrameReader::Kind::pong:
                if (phase_ == Phase::open) withinBudget();
                break;
            case FrameReader::Kind::close:
                // Answer with the peer's own code, unless our close frame is already out; a pong
                // still owed goes first.
                if (phase_ == Phase::open) {
                    if (pongOwed_) appendFrame(out_, Opcode::pong, pong_);
                    appendCloseFrame(out_, event.code ? event.code : closecode::normal);
                }
                return shutDown();
            case FrameReader::Kind::fail:
                // Any frame the protocol forbids, as a binary one; after our close it ends only
                // what was counted already.
                if (phase_ == Phase::open) {
                    server_.metrics.closedBadFrame.fetch_add(1, std::memory_order_relaxed);
                }
                return fail(event.code);
        }
    }
}

// Charges a message to the connection before anything is done with it; false when it is over
// the budget and must be dropped unread (or the connection is closed for it).
bool Connection::withinBudget() {
    switch (budget_.charge(thread_->nowMs())) {
        case MessageBudget::Verdict::take:
            return true;
        case MessageBudget::Verdict::drop:
            server_.metrics.messagesOverBudget.fetch_add(1, std::memory_order_relaxed);
            return false;
        case MessageBudget::Verdict::close:
            server_.metrics.messagesOverBudget.fetch_add(1, std::memory_order_relaxed);
            server_.metrics.closedOverBudget.fetch_add(1, std::memory_order_relaxed);
            closeFor(CloseReason::overBudget);
            return false;
    }
    return false;
}

// RFC 6455 asks for a pong to the latest ping, not to each: one is owed at most, and it takes a
// place in the send queue, so a client that pings and never reads cannot make the relay hold more.
// A ping over the budget is not answered by itself, but still names the payload of one owed.
void Connection::onPing(std::string_view payload) {
    const bool taken = withinBudget();
    if (phase_ != Phase::open || (!taken && !pongOwed_)) return;
    if (!pongOwed_ && waiting() >= server_.settings.sendQueue) {
        server_.metrics.closedSlowReader.fetch_add(1, std::memory_order_relaxed);
        return closeFor(CloseReason::slowReader);
    }
    pong_.assign(payload);
    pongOwed_ = true;
    thread_->flushSoon(self());
}

void Connection::dropPong() {
    pongOwed_ = false;
    releaseMemory(pong_);
}

void Connection::onText(std::string_view text) {
    const MessageHandler::Verdict verdict = handler_.onText(text);
    if (!joinCounted_ && handler_.joined()) {
        joinCounted_ = true;
        server_.table.joined(remote_);
    }
    if (verdict.outcome == MessageHandler::Outcome::close) closeFor(verdict.reason);
}

// The group's home thread when the first message joins a group homed on another thread and
// nothing of this connection is pending here; otherwise nothing, and it stays.
IoThread* Connection::homeFor(std::string_view text) {
    if (handler_.joined() || server_.threads.size() < 2) return nullptr;
    if (flushQueued || writeWaiting_ || !out_.empty() || !unsent_.empty()) return nullptr;
    const std::optional<std::size_t> key = MessageHandler::groupKey(text);
    if (!key) return nullptr;
    IoThread& home = thread_->homeOf(*key);
    return &home == thread_ ? nullptr : &home;
}

// Lets go of the connection: its socket leaves this thread's reactor, and the join with the
// bytes behind it goes to the home thread, which handles them first. The caller's last act: from
// here on the connection is the other thread's.
void Connection::handOver() {
    const std::unique_ptr<Move> move = std::move(move_);
    boost::system::error_code error;
    const auto protocol = socket_.local_endpoint(error).protocol();
    const int descriptor = error ? -1 : socket_.release(error);
    if (error) {
        // It stays here; its group's messages still reach it as letters.
        onText(move->text);
        std::span<char> rest(move->rest);
        takeFrames(rest);
        return readAvailable();
    }
    auto keep = self();
    thread_->forget(*this);
    move->home->adopt(std::move(keep),
                      Handover{descriptor, protocol, std::move(move->text), std::move(move->rest)});
}

void Connection::arrive(IoThread& thread, Handover& handover) {
    thread_ = &thread;
    boost::system::error_code error;
    socket_ = Socket(thread.io().get_executor());
    socket_.assign(handover.protocol, handover.descriptor, error);
    if (error) {
        ::close(handover.descriptor);  // not the socket's
        return finish();
    }
    socket_.non_blocking(true, error);  // the descriptor is still; this tells Asio
    onText(handover.text);
    takeFrames(handover.rest);
    readAvailable();  // what TLS still holds, then the next read
}

void Connection::enqueue(SharedText text) {
    if (phase_ != Phase::open || closeRequested_) return;
    if (waiting() >= server_.settings.sendQueue) {
        server_.metrics.closedSlowReader.fetch_add(1, std::memory_order_relaxed);
        return requestClose(CloseReason::slowReader);
    }
    queue_.push_back(std::move(text));
    thread_->flushSoon(self());
}

// Deferred to the flush: the hub may be calling with a group locked, and closing may leave it.
void Connection::requestClose(CloseReason reason) {
    if (phase_ != Phase::open && phase_ != Phase::tlsHandshake && phase_ != Phase::httpRequest) {
        return;
    }
    if (!closeRequested_) closeRequested_ = reason;
    thread_->flushSoon(self());
}

void Connection::closeFor(CloseReason reason) {
    if (phase_ == Phase::closing || phase_ == Phase::shuttingDown || phase_ == Phase::ended) {
        return;
    }
    if (!upgraded_ || reason == CloseReason::slowReader) {
        // No close handshake: before the upgrade there is none, and a reader that does not keep
        // up would not take it either.
        return finish();
    }
    const CloseFrame frame = closeFrameFor(reason);
    if (!quiet() && reason != CloseReason::shuttingDown) {
        logLine("closing connection" +
                (handler_.joined() ? " in group " + handler_.groupTag() : std::string()) + ": " +
                frame.reason);
    }
    queue_.clear();
    dropPong();
    appendCloseFrame(out_, frame.code, frame.reason);
    phase_ = Phase::closing;
    deadlineMs_ = thread_->nowMs() + kCloseMs;
    thread_->flushSoon(self());
}

// Fails the WebSocket connection (RFC 6455, 7.1.7): a close frame with the code, then the end.
void Connection::fail(std::uint16_t code) {
    if (phase_ == Phase::open) {
        queue_.clear();
        dropPong();
        appendCloseFrame(out_, code);
    }
    shutDown();
}

// What is left to write goes out with close_notify behind it; then the peer's end is awaited.
void Connection::shutDown() {
    if (phase_ == Phase::shuttingDown || phase_ == Phase::ended) return;
    phase_ = Phase::shuttingDown;
    queue_.clear();
    dropPong();
    deadlineMs_ = thread_->nowMs() + kCloseMs;
    thread_->flushSoon(self());
}

void Connection::flush() {
    if (closeRequested_) {
        const CloseReason reason = *closeRequested_;
        closeRequested_.reset();
        closeFor(reason);
    }
    if (phase_ == Phase::ended || writeWaiting_ || !writeOut()) return;
    if (phase_ == Phase::shuttingDown && !closeNotifySent_ && proceed(tls_.shutdown())) {
        closeNotifySent_ = true;
        readAvailable();  // until the peer ends too
    }
}

// Writes our own bytes and the queued messages, as few TLS records as fit. False while some
// must wait for the socket (or the connection ended).
bool Connection::writeOut() {
    for (;;) {
        std::string_view data = unsent_;
        if (data.empty()) {
            std::string& gathered = thread_->writeBuffer();
            gathered = out_;  // our own bytes first
            if (!out_.empty()) releaseMemory(out_);
            if (pongOwed_) {
                appendFrame(gathered, Opcode::pong, pong_);
                dropPong();
            }
            std::size_t taken = 0;
            while (taken < queue_.size() && gathered.size() < kMaxWrite) {
                appendFrame(gathered, Opcode::text, *queue_[taken++]);
            }
            queue_.erase(queue_.begin(), queue_.begin() + static_cast<std::ptrdiff_t>(taken));
            if (gathered.empty()) break;
            data = gathered;
        }
        const TlsStream::Result result = tls_.write(data);
        if (result == TlsStream::Result::done) {
            releaseMemory(unsent_);
            continue;
        }
        // OpenSSL wants the same bytes again once the socket takes them.
        if (unsent_.empty() && result != TlsStream::Result::failed) unsent_ = data;
        proceed(result);
        return false;
    }
    releaseMemory(queue_);  // an idle connection holds no queue
    return true;
}

void Connection::tick(std::int64_t nowMs) {
    switch (phase_) {
        case Phase::tlsHandshake:
        case Phase::httpRequest:
        case Phase::closing:
        case Phase::shuttingDown:
            if (nowMs >= deadlineMs_) finish();
            return;
        case Phase::open: {
            if (!handler_.joined() && nowMs >= joinDeadlineMs_) {
                server_.metrics.closedJoinTimeout.fetch_add(1, std::memory_order_relaxed);
                return closeFor(CloseReason::joinTimeout);
            }
            // Silence: a ping at half the idle time, the end at the whole.
            const std::int64_t idleMs = milliseconds(server_.settings.idleTimeout);
            const std::int64_t silentMs = nowMs - lastHeardMs_;
            if (silentMs >= idleMs) {
                server_.metrics.closedIdle.fetch_add(1, std::memory_order_relaxed);
                return finish();
            }
            if (silentMs >= idleMs / 2 && !pinged_) {
                pinged_ = true;
                appendFrame(out_, Opcode::ping, {});
                thread_->flushSoon(self());
            }
            return;
        }
        case Phase::ended:
            return;
    }
}

void Connection::abort() {
    finish();
}

void Connection::finish() {
    if (phase_ == Phase::ended) return;
    const auto keep = self();  // the thread's list lets go below
    phase_ = Phase::ended;
    handler_.onClosed();
    request_.reset();
    queue_.clear();
    dropPong();
    releaseMemory(out_);
    releaseMemory(unsent_);
    boost::system::error_code ignored;
    socket_.close(ignored);  // ends the waits; the TLS stream is not used again
    thread_->forget(*this);
}

// Asio reads at once when the socket may hold bytes, and otherwise waits for the next readable
// event without another system call.
void Connection::readMore() {
    if (reading_ || phase_ == Phase::ended) return;
    reading_ = true;
    socket_.async_read_some(net::buffer(inbound_),
                            [self = self()](boost::system::error_code error, std::size_t n) {
                                self->onRead(error, n);
                            });
}

void Connection::onRead(boost::system::error_code error, std::size_t n) {
    reading_ = false;
    if (phase_ == Phase::ended) return;
    if (error) return finish();  // the peer went away
    lastHeardMs_ = thread_->nowMs();
    pinged_ = false;
    tls_.supply({inbound_.data(), n});
    if (phase_ == Phase::tlsHandshake) return handshake();
    readAvailable();
    if (move_) return handOver();
    if (!unsent_.empty()) flush();  // a write that waited on a read
}

void Connection::waitWritable() {
    if (writeWaiting_ || phase_ == Phase::ended) return;
    writeWaiting_ = true;
    socket_.async_wait(Socket::wait_write, [self = self()](boost::system::error_code error) {
        self->writeWaiting_ = false;
        if (error || self->phase_ == Phase::ended) return;
        self->onWritable();
    });
}

void Connection::onWritable() {
    if (phase_ == Phase::tlsHandshake) return handshake();
    if (readNeedsWritable_) {
        readNeedsWritable_ = false;
        readAvailable();
        if (move_) return handOver();
    }
    flush();
}

}  // namespace bexel::relay::transport
