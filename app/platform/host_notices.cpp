/*
 * Serves the host's desktop method channel. It answers only "fullscreen" with a boolean argument,
 * replies success, and emits fullscreenChanged only when the value differs from the stored one.
 */
#include "platform/host_notices.h"

namespace bexel {

HostNotices::HostNotices(MethodChannel& desktop, QObject* parent)
    : QObject(parent), desktop_(desktop) {
    // The handler captures this; the destructor clears it so the channel cannot call into a
    // destroyed object.
    desktop_.setMethodCallHandler(
        [this](const MethodCall& call, MethodResult result) { handle(call, std::move(result)); });
}

HostNotices::~HostNotices() {
    desktop_.setMethodCallHandler({});
}

void HostNotices::handle(const MethodCall& call, MethodResult result) {
    if (call.method != "fullscreen") {
        result.notImplemented();
        return;
    }
    const bool* fullscreen = call.argument.get<bool>();
    if (!fullscreen) {
        result.error("arguments", "Expected a boolean");
        return;
    }
    result.success();
    // Repeated values are acknowledged but raise no signal.
    if (*fullscreen == fullscreen_) return;
    fullscreen_ = *fullscreen;
    emit fullscreenChanged(fullscreen_);
}

}  // namespace bexel
