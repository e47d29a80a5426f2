#pragma once

#include "child_process.h"

#include <chrono>
#include <memory>
#include <string>
#include <vector>

struct redisContext;

namespace bexel::relay::testing {

using namespace std::chrono_literals;

// A redis-server of the test's own on a unix socket in `dir`, persistence off.
class RedisProcess {
  public:
    // `extra` adds settings, such as {"--requirepass", "secret"}.
    explicit RedisProcess(std::string dir, std::vector<std::string> extra = {});

    std::string url() const { return "unix:" + socket_; }
    int pid() const { return process_.pid(); }

    // Gone at once, as after a crash; start() brings it back, empty, on the same socket.
    void kill() { process_.kill(); }
    void start();

    // One command on a connection of its own; the reply flattened to its strings and numbers.
    // Only for a server without a password.
    std::vector<std::string> command(const std::vector<std::string>& args) const;

    // Listens to every channel from now on; `published()` gives what was sent meanwhile.
    class Tap;
    std::unique_ptr<Tap> tap() const;

  private:
    std::string dir_;
    std::string socket_;
    std::vector<std::string> extra_;
    ChildProcess process_;
};

class RedisProcess::Tap {
  public:
    explicit Tap(const std::string& socket);
    ~Tap();
    // The messages published since the tap started, waiting up to `quiet` for the last ones.
    std::vector<std::string> published(std::chrono::milliseconds quiet = 300ms);

  private:
    ::redisContext* context_;
};

}  // namespace bexel::relay::testing
