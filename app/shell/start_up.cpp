/*
 * Runs start-up as one coroutine: window effect, preference load, window setup, emblem mode,
 * stored position, showing, then mounting the root. A throw from any step ends the task before the
 * root is mounted.
 */
#include "shell/start_up.h"

#include <stdexcept>

namespace bexel {

QCoro::Task<> startUp(StartUpParts parts) {
    parts.effect.setEffect(WindowEffectKind::Transparent, QColor(0, 0, 0, 0), true);

    // The store is checked after the effect is set, so even a missing store leaves the window
    // transparent before the throw ends start-up.
    if (!parts.store) throw std::runtime_error("no preference store");
    // A store that cannot take writes still gives what it holds: the program runs on that.
    Preferences prefs = Preferences::load(*parts.store);

    WindowOptions options;
    options.size = QSize(kEmblemWindowSize, kEmblemWindowSize);
    options.backgroundColour = QColor(0, 0, 0, 0);
    options.skipTaskbar = true;
    options.title = QStringLiteral("Bexel");
    options.titleBarHidden = true;
    parts.windows.waitUntilReadyToShow(options);
    parts.windows.setFrameless();
    parts.windows.setResizable(false);
    parts.windows.setAlwaysOnTop(true);
    parts.windows.setHasShadow(false);
    parts.windows.setPreventClose(true);
    parts.windows.centre();

    co_await parts.bridge.mode(false, prefs.size);

    // The position is restored only when both coordinates are stored; a lone x or y is ignored and
    // the window stays centred.
    if (prefs.x && prefs.y) {
        Value::Map position{{"x", Value(*prefs.x)}, {"y", Value(*prefs.y)}};
        successValue(
            co_await ChannelCall(parts.desktop, "restorePosition", Value(std::move(position))));
    }

    co_await parts.bridge.show(false);

    parts.mountRoot(std::move(prefs));
}

}  // namespace bexel
