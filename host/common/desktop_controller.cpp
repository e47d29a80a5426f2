#include "desktop_controller.h"

namespace bexel {

DesktopController::DesktopController(Messenger& messenger, DesktopBackend& backend)
    : backend_(backend), channel_(std::make_unique<MethodChannel>(messenger, kDesktopChannel)) {
    backend_.SetMode(settingsMode_, emblemSize_);
    channel_->setMethodCallHandler([this](const MethodCall& call, MethodResult result) {
        HandleCall(call, std::move(result));
    });
    backend_.FollowFullscreen([this](bool fullscreen) { FullscreenChanged(fullscreen); });
}

DesktopController::~DesktopController() {
    backend_.FollowFullscreen({});
}

void DesktopController::FullscreenChanged(bool fullscreen) {
    fullscreen_ = fullscreen;
    if (!appListens_ || fullscreen_ == appKnows_) return;
    appKnows_ = fullscreen_;
    channel_->invokeMethod("fullscreen", Value(fullscreen_));
}

void DesktopController::HandleCall(const MethodCall& call, MethodResult result) {
    // The app answers calls from its first own call on (the first "mode" of its start-up): what
    // the host had to say before that waits for it.
    if (!appListens_) {
        appListens_ = true;
        FullscreenChanged(fullscreen_);
    }
    // Names compare byte for byte, case-sensitively.
    if (call.method == "mode") {
        if (!call.argument.get<Value::Map>()) {
            result.error("arguments", "Expected a map");
            return;
        }
        // The app always sends both; a missing or mistyped "settings" keeps the emblem mode.
        const Value* settings = call.argument.find("settings");
        settingsMode_ = settings && settings->get<bool>() && *settings->get<bool>();
        const Value* size = call.argument.find("size");
        const double* sizeValue = size ? size->get<double>() : nullptr;
        emblemSize_ = sizeValue ? *sizeValue : emblem_square::kDefaultSize;
        backend_.SetMode(settingsMode_, emblemSize_);
        result.success();
    } else if (call.method == "getAutoStart") {
        result.success(Value(backend_.AutoStart()));
    } else if (call.method == "setAutoStart") {
        const bool* enabled = call.argument.get<bool>();
        if (!enabled) {
            result.error("arguments", "Expected a boolean");
            return;
        }
        if (backend_.SetAutoStart(*enabled)) {
            result.success();
        } else {
            result.error("startup", "Cannot update login item");
        }
    } else if (call.method == "restorePosition") {
        const Value* x = call.argument.find("x");
        const Value* y = call.argument.find("y");
        // Anything but a map of two doubles moves nothing; the reply is success regardless.
        if (x && y && x->get<double>() && y->get<double>()) {
            backend_.RestorePosition(*x->get<double>(), *y->get<double>());
        }
        result.success();
    } else {
        result.notImplemented();
    }
}

}  // namespace bexel
