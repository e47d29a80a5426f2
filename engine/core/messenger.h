#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>

#include "standard_codec.h"

namespace bexel {

// Carries binary messages between the two sides of named channels. Each message gets exactly one
// reply: the handler's, or empty bytes when no handler is set or the handler drops its reply.
//
// A messenger on its own delivers what it sends to its own handlers. Two linked messengers are the
// two ends of one link, so both sides can call each other on the same channel name: what one end
// sends reaches the handlers of the other, and the reply comes back.
//
// Delivery of messages and replies goes through the dispatcher, which the engine points at its
// event loop so that a sender never runs inside the receiver. Without one, delivery is immediate.
// Nothing is delivered once the messenger is gone.
class Messenger {
  public:
    using Reply = std::function<void(Bytes reply)>;
    using Handler = std::function<void(const Bytes& message, Reply reply)>;
    using Task = std::function<void()>;
    using Dispatcher = std::function<void(Task)>;

    explicit Messenger(Dispatcher dispatcher = {});
    ~Messenger();
    // Makes `a` and `b` the two ends of one link. Once one end is gone, the other's messages are
    // answered empty.
    static void link(Messenger& a, Messenger& b);
    Messenger(const Messenger&) = delete;
    Messenger& operator=(const Messenger&) = delete;

    // An empty handler removes the channel's handler.
    void setHandler(const std::string& channel, Handler handler);
    bool hasHandler(const std::string& channel) const;

    void send(const std::string& channel, Bytes message, Reply onReply = {});

    // Expires when the messenger goes, for objects that may outlive it.
    std::weak_ptr<const void> lifetime() const { return state_; }

  private:
    struct State;
    std::shared_ptr<State> state_;
};

}  // namespace bexel
