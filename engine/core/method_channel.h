#pragma once

#include <functional>
#include <memory>
#include <string>

#include "messenger.h"
#include "method_codec.h"

namespace bexel {

// The answer to one method call. It answers exactly once: later answers are ignored, and a result
// dropped unanswered replies the error "unanswered", so a caller never waits for nothing.
class MethodResult {
  public:
    explicit MethodResult(Messenger::Reply reply);
    MethodResult(MethodResult&&) = default;
    MethodResult& operator=(MethodResult&&) = default;

    void success(Value value = {});
    void error(std::string code, std::string message);
    void notImplemented();

    bool answered() const;

  private:
    friend class MethodChannel;
    class Pending;
    void answer(Bytes reply);

    std::shared_ptr<Pending> pending_;
};

// A named channel of method calls over a messenger, encoded with the method codec. Once the
// messenger is gone, calls are dropped and the channel can still be destroyed safely.
//
// A call whose bytes cannot be decoded is answered with the error "codec"; a handler that throws
// before answering is answered with the error "exception". A reply whose bytes cannot be decoded
// reaches the caller as the error "codec".
class MethodChannel {
  public:
    using Handler = std::function<void(const MethodCall& call, MethodResult result)>;
    using ReplyHandler = std::function<void(MethodReply reply)>;

    MethodChannel(Messenger& messenger, std::string name);
    ~MethodChannel();  // removes the handler this channel set, if the messenger is still there
    MethodChannel(const MethodChannel&) = delete;
    MethodChannel& operator=(const MethodChannel&) = delete;

    const std::string& name() const { return name_; }

    void setMethodCallHandler(Handler handler);
    void invokeMethod(std::string method, Value argument = {}, ReplyHandler onReply = {});

  private:
    Messenger& messenger_;
    std::weak_ptr<const void> messengerAlive_;
    std::string name_;
    bool handlerSet_ = false;
};

}  // namespace bexel
