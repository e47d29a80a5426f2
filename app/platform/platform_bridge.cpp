/*
 * Turns calls on the desktop channel into coroutines. ChannelCall sends one call and suspends the
 * caller until the host answers, successValue turns that answer into a value or a
 * DesktopCallError, and the bridge's methods await the two in that order. show is the one method
 * that goes to the WindowManager and not to the host.
 */
#include "platform/platform_bridge.h"

namespace bexel {

bool ChannelCall::await_suspend(std::coroutine_handle<> waiting) {
    // The state is shared with the callback so each side learns what the other did. An answer
    // given inside invokeMethod finds 0 and sets 2, so the check below returns false and the
    // coroutine runs on without suspending. A later answer finds 1 and resumes the coroutine.
    state_ = std::make_shared<int>(0);
    channel_.invokeMethod(std::move(method_), std::move(argument_),
                          [this, state = state_, waiting](MethodReply reply) {
                              reply_ = std::move(reply);
                              const bool suspended = *state == 1;
                              *state = 2;
                              if (suspended) waiting.resume();
                          });
    // A messenger that answers inside the call leaves nothing to wait for.
    if (*state_ == 2) return false;
    *state_ = 1;
    return true;
}

Value successValue(const MethodReply& reply) {
    if (const auto* success = std::get_if<MethodSuccess>(&reply)) return success->value;
    if (const auto* error = std::get_if<MethodError>(&reply))
        throw DesktopCallError(error->code, error->message);
    throw DesktopCallError("notImplemented", "The host does not implement this call");
}

QCoro::Task<> PlatformBridge::mode(bool settings, double size) {
    Value::Map argument{{"settings", Value(settings)}, {"size", Value(size)}};
    successValue(co_await ChannelCall(desktop_, "mode", Value(std::move(argument))));
}

QCoro::Task<> PlatformBridge::show(bool focus) {
    if (focus) {
        windows_.show();
        windows_.focus();
    } else {
        windows_.showInactive();
    }
    co_return;
}

QCoro::Task<bool> PlatformBridge::autoStart() {
    const Value value = successValue(co_await ChannelCall(desktop_, "getAutoStart", {}));
    const bool* enabled = value.get<bool>();
    co_return enabled&&* enabled;
}

QCoro::Task<> PlatformBridge::setAutoStart(bool enabled) {
    successValue(co_await ChannelCall(desktop_, "setAutoStart", Value(enabled)));
}

}  // namespace bexel
