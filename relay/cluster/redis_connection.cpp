/*
 * Runs a hiredis asynchronous context on an Asio strand. hiredis's event hooks set read and write
 * interest flags, `watch` waits on a descriptor wrapping hiredis's socket, and each completion
 * hands the I/O to hiredis and then rearms. `open` resolves the host on the strand, `connectTo`
 * creates the context and may queue AUTH, and `ready` reports `connected`. Command replies reach
 * their handlers through `onReply`, which also drops the oldest send time from `pending_`;
 * subscription traffic goes to `onPushed`. Every failure goes through `fail`, so `lost` is
 * reported at most once and never after `close`.
 */
#include "relay/cluster/redis_connection.h"

#include <hiredis/async.h>
#include <hiredis/hiredis.h>

#include <boost/asio/bind_executor.hpp>
#include <boost/asio/post.hpp>

namespace bexel::relay::cluster {

namespace net = boost::asio;
using Steady = std::chrono::steady_clock;

namespace {

// `connectTo` stores the connection in `context->data`, so each static hiredis callback finds its
// owner here.
RedisConnection* owner(const redisAsyncContext* context) {
    return static_cast<RedisConnection*>(context->data);
}

}  // namespace

std::shared_ptr<RedisConnection> RedisConnection::create(Strand strand, Handlers handlers) {
    // The constructor is private, so `std::make_shared` cannot reach it and `new` is used instead.
    return std::shared_ptr<RedisConnection>(new RedisConnection(strand, std::move(handlers)));
}

RedisConnection::RedisConnection(Strand strand, Handlers handlers)
    : strand_(strand), handlers_(std::move(handlers)), resolver_(strand) {}

RedisConnection::~RedisConnection() {
    close();
}

void RedisConnection::open(const RedisAddress& address) {
    // A Unix socket path skips resolution; the empty host and zero port are then not used.
    if (!address.unixPath.empty()) return connectTo({}, 0, address.unixPath, address);
    resolver_.async_resolve(
        address.host, std::to_string(address.port),
        net::bind_executor(strand_, [self = shared_from_this(), address](
                                        const boost::system::error_code& error,
                                        const net::ip::tcp::resolver::results_type& results) {
            // `close` cancels the resolver, but a completion already queued still runs; this check
            // keeps it from connecting after close.
            if (self->closed_) return;
            if (error || results.empty()) {
                return self->fail("cannot resolve " + address.host + ": " + error.message());
            }
            // Only the first resolved endpoint is tried.
            self->connectTo(results.begin()->endpoint().address().to_string(), address.port, {},
                            address);
        }));
}

void RedisConnection::connectTo(const std::string& host, std::uint16_t port,
                                const std::string& unixPath, const RedisAddress& address) {
    redisAsyncContext* context = unixPath.empty() ? redisAsyncConnect(host.c_str(), port)
                                                  : redisAsyncConnectUnix(unixPath.c_str());
    if (!context) return fail("out of memory");
    if (context->err) {
        std::string error = context->errstr;
        // The context never reached `context_`, so it must be freed here; `close` would not free
        // it.
        redisAsyncFree(context);
        return fail(error);
    }
    context_ = context;
    context->data = this;
    context->ev.data = this;
    context->ev.addRead = &RedisConnection::addRead;
    context->ev.delRead = &RedisConnection::delRead;
    context->ev.addWrite = &RedisConnection::addWrite;
    context->ev.delWrite = &RedisConnection::delWrite;
    context->ev.cleanup = &RedisConnection::cleanup;
    // The descriptor wraps hiredis's socket only so Asio can wait on it; `close` and `cleanup`
    // release it without closing it.
    socket_.emplace(strand_, context->c.fd);
    redisAsyncSetConnectCallback(context, &RedisConnection::onConnect);
    redisAsyncSetDisconnectCallback(context, &RedisConnection::onDisconnect);
    if (!address.password.empty()) {
        std::vector<std::string> auth = {"AUTH"};
        if (!address.user.empty()) auth.push_back(address.user);
        auth.push_back(address.password);
        // Usable once Redis took the password: `connected` waits for the answer.
        authenticating_ = true;
        command(auth, [this](const redisReply* reply) {
            // A null reply means the connection ended, and that loss arrives through
            // `onDisconnect`.
            if (!reply) return;
            if (reply->type == REDIS_REPLY_ERROR) {
                return fail(std::string("authentication failed: ") + reply->str);
            }
            authenticating_ = false;
            // With a password, this call to `ready` replaces the one in `onConnect`, so
            // `connected` waits for AUTH to succeed.
            ready();
        });
    }
    // The connect completes when the socket becomes writable; hiredis waits for a command first.
    watch(false);
}

bool RedisConnection::send(const std::vector<std::string>& args,
                           void (*callback)(redisAsyncContext*, void*, void*), void* privdata) {
    if (!context_ || closed_) return false;
    std::vector<const char*> argv;
    std::vector<std::size_t> lengths;
    argv.reserve(args.size());
    lengths.reserve(args.size());
    for (const std::string& arg : args) {
        argv.push_back(arg.data());
        lengths.push_back(arg.size());
    }
    // hiredis formats the command during this call, so `argv` and `lengths` only need to outlive
    // it.
    return redisAsyncCommandArgv(context_, callback, privdata, static_cast<int>(args.size()),
                                 argv.data(), lengths.data()) == REDIS_OK;
}

bool RedisConnection::command(const std::vector<std::string>& args, ReplyHandler handler) {
    // The handler goes on the heap so that it can travel as hiredis privdata; if `send` fails, the
    // unique_ptr frees it.
    auto owned = std::make_unique<ReplyHandler>(std::move(handler));
    if (!send(args, &RedisConnection::onReply, owned.get())) return false;
    owned.release();  // onReply takes it back
    // Redis answers a connection's commands in order, so the front entry is always the oldest
    // unanswered command. Subscriptions add no entry.
    pending_.push_back(Steady::now());
    return true;
}

bool RedisConnection::subscribe(const std::string& channel) {
    return send({"SUBSCRIBE", channel}, &RedisConnection::onPushed, nullptr);
}

bool RedisConnection::unsubscribe(const std::string& channel) {
    return send({"UNSUBSCRIBE", channel}, &RedisConnection::onPushed, nullptr);
}

std::optional<Steady::time_point> RedisConnection::oldestPending() const {
    if (pending_.empty()) return std::nullopt;
    return pending_.front();
}

void RedisConnection::close() {
    if (closed_) return;
    closed_ = true;
    resolver_.cancel();
    // hiredis frees later when this runs inside one of its callbacks; either way the context is
    // not ours to touch after this.
    if (redisAsyncContext* context = std::exchange(context_, nullptr)) redisAsyncFree(context);
    if (socket_) {
        // `release` gives the descriptor up without closing it, because hiredis closes it.
        socket_->release();  // hiredis owns the descriptor and closes it
        socket_.reset();
    }
}

void RedisConnection::fail(std::string error) {
    if (closed_ || lost_) return;
    // Later failures are ignored, for example the disconnect that follows a failed AUTH.
    lost_ = true;
    // Reported from the strand, outside hiredis's call stack, so the owner may close at once.
    net::post(strand_, [self = shared_from_this(), error = std::move(error)] {
        // `close` may run between the post and this handler, so `closed_` is checked again.
        if (!self->closed_) self->handlers_.lost(error);
    });
}

void RedisConnection::watch(bool read) {
    (read ? wantRead_ : wantWrite_) = true;
    bool& waiting = read ? waitingRead_ : waitingWrite_;
    // There is at most one wait per direction. After `cleanup` there is no socket and so nothing
    // to wait on.
    if (waiting || !socket_) return;
    waiting = true;
    socket_->async_wait(
        read ? net::posix::descriptor_base::wait_read : net::posix::descriptor_base::wait_write,
        net::bind_executor(
            strand_, [self = shared_from_this(), read](const boost::system::error_code& error) {
                (read ? self->waitingRead_ : self->waitingWrite_) = false;
                // If hiredis withdrew interest while the wait was pending, the readiness is
                // dropped.
                if (error || !self->context_ || !(read ? self->wantRead_ : self->wantWrite_))
                    return;
                if (read) {
                    redisAsyncHandleRead(self->context_);
                } else {
                    redisAsyncHandleWrite(self->context_);
                }
                // hiredis may handle I/O without asking again, and it may free the context inside
                // the call; `rearm` covers both cases.
                self->rearm();
            }));
}

void RedisConnection::rearm() {
    // hiredis does not always ask again (a connect still in progress), so interest stays until
    // it withdraws it.
    if (!context_) return;
    if (wantRead_ && !waitingRead_) watch(true);
    if (wantWrite_ && !waitingWrite_) watch(false);
}

void RedisConnection::addRead(void* self) {
    static_cast<RedisConnection*>(self)->watch(true);
}

void RedisConnection::delRead(void* self) {
    // Withdrawing interest leaves an outstanding wait in place; its completion sees the cleared
    // flag and returns.
    static_cast<RedisConnection*>(self)->wantRead_ = false;
}

void RedisConnection::addWrite(void* self) {
    static_cast<RedisConnection*>(self)->watch(false);
}

void RedisConnection::delWrite(void* self) {
    static_cast<RedisConnection*>(self)->wantWrite_ = false;
}

void RedisConnection::cleanup(void* self) {
    // hiredis is freeing the context: never touch it again.
    auto* connection = static_cast<RedisConnection*>(self);
    // With `context_` null, `close` cannot free the context a second time and the waits stop
    // calling into hiredis.
    connection->context_ = nullptr;
    connection->wantRead_ = connection->wantWrite_ = false;
    if (connection->socket_) {
        connection->socket_->release();
        connection->socket_.reset();
    }
}

void RedisConnection::onConnect(const redisAsyncContext* context, int status) {
    RedisConnection* self = owner(context);
    if (status != REDIS_OK) return self->fail(context->errstr);
    // Without AUTH the connection is usable at once; with AUTH the AUTH reply calls `ready`
    // instead.
    if (!self->authenticating_) self->ready();
}

void RedisConnection::ready() {
    if (closed_) return;
    net::post(strand_, [self = shared_from_this()] {
        // `connected` is not reported for a connection that failed after `ready` posted this.
        if (!self->closed_ && !self->lost_) self->handlers_.connected();
    });
}

void RedisConnection::onDisconnect(const redisAsyncContext* context, int status) {
    // REDIS_OK here means an orderly close, which has no `errstr` to report.
    owner(context)->fail(status == REDIS_OK ? "connection closed" : context->errstr);
}

void RedisConnection::onReply(redisAsyncContext* context, void* reply, void* handler) {
    // Ownership is taken first so that the handler is freed even when the connection is closed and
    // it never runs.
    std::unique_ptr<ReplyHandler> owned(static_cast<ReplyHandler*>(handler));
    RedisConnection* self = owner(context);
    if (!self->pending_.empty()) self->pending_.pop_front();
    if (self->closed_) return;
    (*owned)(static_cast<const redisReply*>(reply));
}

void RedisConnection::onPushed(redisAsyncContext* context, void* reply, void*) {
    RedisConnection* self = owner(context);
    // A null reply comes as the connection ends; `pushed` takes only real replies and messages.
    if (!reply || self->closed_) return;
    self->handlers_.pushed(*static_cast<const redisReply*>(reply));
}

}  // namespace bexel::relay::cluster
