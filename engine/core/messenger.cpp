#include "messenger.h"

namespace bexel {

struct Messenger::State {
    Dispatcher dispatcher;
    std::map<std::string, Handler, std::less<>> handlers;
    bool linked = false;
    std::weak_ptr<State> peer;

    void post(std::weak_ptr<State> weak, Task task) {
        auto guarded = [weak, task = std::move(task)] {
            if (weak.lock()) task();
        };
        if (dispatcher) {
            dispatcher(std::move(guarded));
        } else {
            guarded();
        }
    }
};

namespace {

// Answers once: later answers are ignored, and dropping every copy unanswered answers empty.
class OneReply {
  public:
    explicit OneReply(Messenger::Reply deliver) : deliver_(std::move(deliver)) {}
    ~OneReply() { answer({}); }

    void answer(Bytes reply) {
        if (!deliver_) return;
        auto deliver = std::move(deliver_);
        deliver_ = nullptr;
        deliver(std::move(reply));
    }

  private:
    Messenger::Reply deliver_;
};

}  // namespace

Messenger::Messenger(Dispatcher dispatcher) : state_(std::make_shared<State>()) {
    state_->dispatcher = std::move(dispatcher);
}

Messenger::~Messenger() = default;

void Messenger::link(Messenger& a, Messenger& b) {
    a.state_->linked = b.state_->linked = true;
    a.state_->peer = b.state_;
    b.state_->peer = a.state_;
}

void Messenger::setHandler(const std::string& channel, Handler handler) {
    if (handler) {
        state_->handlers[channel] = std::move(handler);
    } else {
        state_->handlers.erase(channel);
    }
}

bool Messenger::hasHandler(const std::string& channel) const {
    return state_->handlers.contains(channel);
}

void Messenger::send(const std::string& channel, Bytes message, Reply onReply) {
    std::weak_ptr<State> weak = state_;
    auto deliverReply = [weak, onReply = std::move(onReply)](Bytes reply) {
        auto state = weak.lock();
        if (!state || !onReply) return;
        state->post(weak, [onReply, reply = std::move(reply)] { onReply(reply); });
    };
    state_->post(weak, [weak, channel, message = std::move(message),
                        deliverReply = std::move(deliverReply)]() mutable {
        auto state = weak.lock();
        auto once = std::make_shared<OneReply>(std::move(deliverReply));
        // The handlers of the other end, or this end's own when it is not linked.
        auto receiver = state->linked ? state->peer.lock() : state;
        if (!receiver) return;  // the other end is gone: `once` answers empty as it goes
        auto it = receiver->handlers.find(channel);
        if (it == receiver->handlers.end()) return;
        // A copy, so that the handler may replace or remove itself while it runs.
        Handler handler = it->second;
        handler(message, [once](Bytes reply) { once->answer(std::move(reply)); });
    });
}

}  // namespace bexel
