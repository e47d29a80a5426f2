#pragma once

#include <qcoro/qcorotask.h>

#include <stdexcept>
#include <string>

#include "core/method_channel.h"
#include "platform/window_manager.h"

namespace bexel {

inline constexpr const char* kDesktopChannelName = "tarvic.bexel/desktop";

// A call on the desktop channel that the host answered with an error or not at all.
class DesktopCallError : public std::runtime_error {
  public:
    DesktopCallError(std::string code, std::string message)
        : std::runtime_error(code + ": " + message),
          code_(std::move(code)),
          message_(std::move(message)) {}
    const std::string& code() const { return code_; }
    const std::string& message() const { return message_; }

  private:
    std::string code_;
    std::string message_;
};

// Sends one call and resumes the awaiting coroutine with the host's reply.
class ChannelCall {
  public:
    ChannelCall(MethodChannel& channel, std::string method, Value argument)
        : channel_(channel), method_(std::move(method)), argument_(std::move(argument)) {}

    bool await_ready() const noexcept { return false; }
    bool await_suspend(std::coroutine_handle<> waiting);
    MethodReply await_resume() { return std::move(reply_); }

  private:
    MethodChannel& channel_;
    std::string method_;
    Value argument_;
    MethodReply reply_;
    std::shared_ptr<int> state_;  // 0: waiting, 1: suspended, 2: answered
};

// The success value of a reply; error and not-implemented replies throw DesktopCallError.
Value successValue(const MethodReply& reply);

// The app side of the desktop channel. Holds no state of its own.
class PlatformBridge {
  public:
    PlatformBridge(MethodChannel& desktop, WindowManager& windows)
        : desktop_(desktop), windows_(windows) {}

    // Emblem mode (settings false) or settings mode, for an emblem of `size` logical pixels.
    QCoro::Task<> mode(bool settings, double size);
    // Shows the window: inactive unless `focus`, then focused when `focus`.
    QCoro::Task<> show(bool focus);
    // Whether the app starts at sign-in; a reply with no value counts as false.
    QCoro::Task<bool> autoStart();
    QCoro::Task<> setAutoStart(bool enabled);

  private:
    MethodChannel& desktop_;
    WindowManager& windows_;
};

}  // namespace bexel
