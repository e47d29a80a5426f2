/*
 * Runs a private redis-server as a child process that listens only on a unix socket, and gives
 * tests two ways to reach it. start() launches the server and polls with PING until it answers.
 * command() opens a fresh connection per call and flattens the reply into strings. A Tap keeps one
 * connection subscribed to every channel pattern and later drains what was published. Every
 * connection goes through connectTo with a two-second connect timeout.
 */
#include "redis_process.h"

#include <hiredis/hiredis.h>

#include <fcntl.h>
#include <unistd.h>

#include <memory>
#include <stdexcept>
#include <thread>

namespace bexel::relay::testing {
namespace {

using Context = std::unique_ptr<redisContext, decltype(&redisFree)>;

Context connectTo(const std::string& socket) {
    timeval timeout{2, 0};
    return Context(redisConnectUnixWithTimeout(socket.c_str(), timeout), &redisFree);
}

// Walks the reply depth-first. Array elements go in order, integers become decimal text, nils are
// skipped and other replies keep their raw bytes, so {1, nil, "a"} gives ["1", "a"].
void flatten(const redisReply& reply, std::vector<std::string>& out) {
    switch (reply.type) {
        case REDIS_REPLY_ARRAY:
            for (std::size_t i = 0; i < reply.elements; ++i) flatten(*reply.element[i], out);
            break;
        case REDIS_REPLY_INTEGER:
            out.push_back(std::to_string(reply.integer));
            break;
        case REDIS_REPLY_NIL:
            break;
        default:
            out.emplace_back(reply.str, reply.len);
    }
}

}  // namespace

RedisProcess::RedisProcess(std::string dir, std::vector<std::string> extra)
    : dir_(std::move(dir)), socket_(dir_ + "/redis.sock"), extra_(std::move(extra)) {
    start();
}

void RedisProcess::start() {
    // Both of the server's output streams go to this descriptor, which is closed once ChildProcess
    // has been built with it.
    const int quiet = ::open("/dev/null", O_WRONLY);
    std::vector<std::string> args = {
        "--port", "0", "--unixsocket", socket_, "--unixsocketperm", "700",    "--dir", dir_,
        "--save", "",  "--appendonly", "no",    "--loglevel",       "warning"};
    args.insert(args.end(), extra_.begin(), extra_.end());
    // Assigning replaces any earlier process_, which is how a restart after kill() reuses the same
    // member.
    process_ = ChildProcess("redis-server", args, quiet, quiet);
    ::close(quiet);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // Polls every 20 ms for up to 10 seconds; connecting fails until the server has created its
    // socket.
    while (std::chrono::steady_clock::now() < deadline) {
        const Context context = connectTo(socket_);
        if (context && !context->err) {
            auto* reply = static_cast<redisReply*>(redisCommand(context.get(), "PING"));
            // A server with a password answers too, with NOAUTH.
            const bool ready =
                reply && (reply->type == REDIS_REPLY_STATUS || reply->type == REDIS_REPLY_ERROR);
            if (reply) freeReplyObject(reply);
            if (ready) return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // Reaching the deadline without an answer ends the test with an exception.
    throw std::runtime_error("redis-server did not start");
}

std::vector<std::string> RedisProcess::command(const std::vector<std::string>& args) const {
    const Context context = connectTo(socket_);
    // An unreachable server yields the same empty vector as an empty reply.
    if (!context || context->err) return {};
    // Explicit lengths keep arguments binary-safe. The pointers stay valid because args outlives
    // the call.
    std::vector<const char*> argv;
    std::vector<std::size_t> lengths;
    for (const std::string& arg : args) {
        argv.push_back(arg.data());
        lengths.push_back(arg.size());
    }
    auto* reply = static_cast<redisReply*>(redisCommandArgv(
        context.get(), static_cast<int>(args.size()), argv.data(), lengths.data()));
    std::vector<std::string> out;
    if (reply) {
        flatten(*reply, out);
        freeReplyObject(reply);
    }
    return out;
}

std::unique_ptr<RedisProcess::Tap> RedisProcess::tap() const {
    return std::make_unique<Tap>(socket_);
}

// release() moves ownership of the context into the raw member, which the destructor frees.
RedisProcess::Tap::Tap(const std::string& socket) : context_(connectTo(socket).release()) {
    if (!context_ || context_->err) throw std::runtime_error("cannot reach redis-server");
    // Consumes the subscription confirmation so that published() sees only messages.
    auto* reply = static_cast<redisReply*>(redisCommand(context_, "PSUBSCRIBE *"));
    if (reply) freeReplyObject(reply);
}

RedisProcess::Tap::~Tap() {
    redisFree(context_);
}

std::vector<std::string> RedisProcess::Tap::published(std::chrono::milliseconds quiet) {
    // Splits the wait into seconds and microseconds: 300 ms gives {0, 300000}, and 1500 ms gives
    // {1, 500000}.
    const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(quiet).count();
    redisSetTimeout(context_, timeval{static_cast<time_t>(micros / 1000000),
                                      static_cast<suseconds_t>(micros % 1000000)});
    std::vector<std::string> messages;
    void* reply = nullptr;
    // Ends at the first read that times out; the connection is spent after that.
    while (redisGetReply(context_, &reply) == REDIS_OK && reply) {
        const auto* message = static_cast<redisReply*>(reply);
        // Pattern messages arrive as four-element arrays of kind, pattern, channel and payload.
        // Only the payload is kept, and any other reply is dropped.
        if (message->type == REDIS_REPLY_ARRAY && message->elements == 4) {
            messages.emplace_back(message->element[3]->str, message->element[3]->len);
        }
        freeReplyObject(reply);
    }
    return messages;
}

}  // namespace bexel::relay::testing
