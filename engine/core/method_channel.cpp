/*
 * Turns messenger channels into method calls: an incoming message is decoded, handed to the user
 * handler with a MethodResult, and answered exactly once, while an outgoing call is encoded and
 * its reply decoded before it reaches the caller. A MethodResult and the handler wrapper share one
 * Pending, so the first answer wins and the last owner to drop it answers "unanswered". The
 * channel holds only a reference to its messenger, so each operation first checks the messenger's
 * lifetime.
 */
#include "method_channel.h"

#include <exception>

namespace bexel {

class MethodResult::Pending {
  public:
    explicit Pending(Messenger::Reply reply) : reply_(std::move(reply)) {}
    // Runs when the last shared owner lets go, which may be after the handler returns if the
    // result was kept for a later answer.
    ~Pending() {
        if (reply_) answer(method_codec::encodeError("unanswered", "The call was not answered"));
    }

    bool answered() const { return !reply_; }

    void answer(Bytes reply) {
        if (!reply_) return;
        // The reply is moved out and cleared before it is called, so an answer made from inside
        // `deliver` finds nothing pending and is ignored.
        auto deliver = std::move(reply_);
        reply_ = nullptr;
        deliver(std::move(reply));
    }

  private:
    Messenger::Reply reply_;
};

MethodResult::MethodResult(Messenger::Reply reply)
    : pending_(std::make_shared<Pending>(std::move(reply))) {}

bool MethodResult::answered() const {
    // A moved-from result has no Pending and counts as answered.
    return !pending_ || pending_->answered();
}

void MethodResult::success(Value value) {
    answer(method_codec::encodeSuccess(value));
}

void MethodResult::error(std::string code, std::string message) {
    answer(method_codec::encodeError(code, message));
}

void MethodResult::notImplemented() {
    // Empty bytes, the same reply the messenger gives when a channel has no handler.
    answer({});
}

void MethodResult::answer(Bytes reply) {
    if (pending_) pending_->answer(std::move(reply));
}

MethodChannel::MethodChannel(Messenger& messenger, std::string name)
    : messenger_(messenger), messengerAlive_(messenger.lifetime()), name_(std::move(name)) {}

MethodChannel::~MethodChannel() {
    // The expiry check keeps the destructor from reaching a messenger that was already destroyed
    // through the stored reference.
    if (handlerSet_ && !messengerAlive_.expired()) messenger_.setHandler(name_, nullptr);
}

void MethodChannel::setMethodCallHandler(Handler handler) {
    if (messengerAlive_.expired()) return;
    handlerSet_ = static_cast<bool>(handler);
    if (!handler) {
        messenger_.setHandler(name_, nullptr);
        return;
    }
    messenger_.setHandler(
        name_, [handler = std::move(handler)](const Bytes& message, Messenger::Reply reply) {
            std::string problem;
            auto call = method_codec::decodeCall(message, &problem);
            MethodResult result(std::move(reply));
            if (!call) {
                result.error("codec", problem);
                return;
            }
            // Kept until the handler returns, so that a throwing handler still gets its call
            // answered.
            auto pending = result.pending_;
            try {
                handler(*call, std::move(result));
            } catch (const std::exception& e) {
                pending->answer(method_codec::encodeError("exception", e.what()));
            } catch (...) {
                pending->answer(method_codec::encodeError("exception", "unknown exception"));
            }
        });
}

void MethodChannel::invokeMethod(std::string method, Value argument, ReplyHandler onReply) {
    if (messengerAlive_.expired()) return;
    Messenger::Reply decode;
    if (onReply) {
        decode = [onReply = std::move(onReply)](Bytes bytes) {
            std::string problem;
            auto reply = method_codec::decodeReply(bytes, &problem);
            // An undecodable reply still reaches the caller, as a MethodError with code "codec"
            // and the decoder's problem text.
            onReply(reply ? std::move(*reply) : MethodReply{MethodError{"codec", problem}});
        };
    }
    messenger_.send(name_, method_codec::encodeCall({std::move(method), std::move(argument)}),
                    std::move(decode));
}

}  // namespace bexel
