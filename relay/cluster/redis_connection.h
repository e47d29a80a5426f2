#pragma once

// One hiredis asynchronous connection driven by the relay's io_context. hiredis has no Asio
// binding: it says through its event hooks when it wants to read or write, a strand waits for the
// socket to be ready and then lets hiredis do the I/O. Every call, hook and handler runs on that
// strand, so nothing here locks and nothing blocks an I/O thread (host names are resolved by Asio
// before hiredis connects).

#include "relay/cluster/redis_address.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>
#include <boost/asio/strand.hpp>

#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct redisAsyncContext;
struct redisReply;

namespace bexel::relay::cluster {

class RedisConnection : public std::enable_shared_from_this<RedisConnection> {
  public:
    using Strand = boost::asio::strand<boost::asio::io_context::executor_type>;
    // The reply, or null when the connection ended before it came.
    using ReplyHandler = std::function<void(const redisReply*)>;
    struct Handlers {
        std::function<void()> connected;
        std::function<void(const std::string& error)> lost;  // at most once
        std::function<void(const redisReply&)> pushed;       // subscription replies and messages
    };

    static std::shared_ptr<RedisConnection> create(Strand strand, Handlers handlers);
    ~RedisConnection();

    // Starts connecting (with AUTH when the address has a password); `connected` follows once
    // the connection takes commands, or `lost`.
    void open(const RedisAddress& address);

    // Queues a command; false when the connection cannot take it.
    bool command(const std::vector<std::string>& args, ReplyHandler handler);
    // The replies to these and the channel's messages go to `pushed`.
    bool subscribe(const std::string& channel);
    bool unsubscribe(const std::string& channel);

    // When the oldest command still waiting for its reply was sent.
    std::optional<std::chrono::steady_clock::time_point> oldestPending() const;
    std::size_t backlog() const { return pending_.size(); }

    // Drops the connection; no handler runs after this.
    void close();

  private:
    RedisConnection(Strand strand, Handlers handlers);

    void connectTo(const std::string& host, std::uint16_t port, const std::string& unixPath,
                   const RedisAddress& address);
    bool send(const std::vector<std::string>& args,
              void (*callback)(redisAsyncContext*, void*, void*), void* privdata);
    void ready();
    void fail(std::string error);
    void watch(bool read);
    void rearm();

    // hiredis hooks and callbacks.
    static void addRead(void* self);
    static void delRead(void* self);
    static void addWrite(void* self);
    static void delWrite(void* self);
    static void cleanup(void* self);
    static void onConnect(const redisAsyncContext* context, int status);
    static void onDisconnect(const redisAsyncContext* context, int status);
    static void onReply(redisAsyncContext* context, void* reply, void* handler);
    static void onPushed(redisAsyncContext* context, void* reply, void* unused);

    Strand strand_;
    Handlers handlers_;
    boost::asio::ip::tcp::resolver resolver_;
    redisAsyncContext* context_ = nullptr;
    std::optional<boost::asio::posix::stream_descriptor> socket_;
    std::deque<std::chrono::steady_clock::time_point> pending_;
    bool wantRead_ = false, wantWrite_ = false;
    bool waitingRead_ = false, waitingWrite_ = false;
    bool authenticating_ = false;
    bool closed_ = false;  // by close()
    bool lost_ = false;    // `lost` reported or on its way
};

}  // namespace bexel::relay::cluster
