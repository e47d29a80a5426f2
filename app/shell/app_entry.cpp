// The app library's entries: the plug-in registration the engine calls first, then `main`.

#include <QCoreApplication>
#include <QStandardPaths>

#include <cstdio>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine/qt/engine_host.h"
#include "handover/handover.h"
#include "i18n/text_probe.h"
#include "i18n/translations.h"
#include "platform/host_notices.h"
#include "platform/platform_bridge.h"
#include "platform/qt_platform.h"
#include "prefs/json_file_store.h"
#include "shell/bexel_app.h"
#include "shell/engine_binding.h"
#include "shell/start_up.h"
#include "shellflow/desktop_shell.h"

#include <QPointer>

namespace bexel {
namespace {

// Each registration is guarded on its own: a failure is reported on the console and the rest of
// registration and start-up go on.
template <class Register>
void registerGuarded(const char* facility, Register registerFacility) {
    try {
        registerFacility();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bexel: registering %s failed: %s\n", facility, e.what());
    } catch (...) {
        std::fprintf(stderr, "bexel: registering %s failed\n", facility);
    }
}

// What `main` builds and keeps for the life of the program.
struct AppFacilities {
    explicit AppFacilities(EngineHost& engine)
        : desktop(engine.messenger(), kDesktopChannelName),
          windows(engine.window(), screens),
          effect(engine.window()),
          bridge(desktop, windows),
          notices(desktop) {}

    MethodChannel desktop;
    QtScreenInfo screens;
    QtWindowManager windows;
    QtWindowEffect effect;
    PlatformBridge bridge;
    HostNotices notices;

    // Links and wishes to be seen, from the command line and from later starts. What arrives
    // before the root exists waits for it; a link is not replaced by a mere wish to be seen.
    HandoverServer handover;
    std::optional<Handover> waiting;
    QPointer<BexelApp> root;

    void deliver(const Handover& request) {
        if (!root) {
            if (!waiting || !waiting->link || request.link) waiting = request;
            return;
        }
        if (request.link) {
            root->shell().offerInvite(*request.link);
        } else {
            root->shell().showYourself();
        }
    }
};

QCoro::Task<> run(EngineHost& engine, AppFacilities& facilities) {
    co_await startUp({
        .windows = facilities.windows,
        .effect = facilities.effect,
        .bridge = facilities.bridge,
        .desktop = facilities.desktop,
        .store = EngineBinding::preferenceStore(),
        .mountRoot =
            [&engine, &facilities](Preferences prefs) {
                AppServices services{facilities.windows, facilities.bridge, facilities.screens,
                                     engine.assetsFolder(), &facilities.notices};
                auto* root = new BexelApp(std::move(prefs), std::move(services));
                engine.setRootWidget(root);
                facilities.root = root;
                if (auto waiting = std::exchange(facilities.waiting, std::nullopt)) {
                    facilities.deliver(*waiting);
                }
            },
    });
}

}  // namespace
}  // namespace bexel

extern "C" __attribute__((visibility("default"))) void bexel_register_plugins(
    bexel::EngineHost* host) {
    using namespace bexel;
    EngineBinding::attach(host);
    // Before any text is made: the tray menu and the screens take their texts as they are built.
    installUserLanguage();
    installTextProbe();
    registerGuarded("the known-folders path facility", [] {
        if (QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation).isEmpty())
            throw std::runtime_error("no data folder for this user");
    });
    registerGuarded("the preference store", [] {
        auto store = JsonFilePreferenceStore::openDefault();
        if (!store)
            throw std::runtime_error("cannot open " +
                                     JsonFilePreferenceStore::defaultPath().toStdString());
        EngineBinding::setPreferenceStore(std::move(store));
    });
}

// The app's entry point. Start-up goes on in the event loop after it returns.
__attribute__((visibility("default"))) int main(int argc, char** argv) {
    using namespace bexel;
    static std::unique_ptr<AppFacilities> facilities;
    try {
        EngineHost& engine = EngineBinding::ensureInitialized();
        facilities = std::make_unique<AppFacilities>(engine);
        // The facilities work on the window and the engine's messenger: they go with the window.
        QObject::connect(engine.window(), &QObject::destroyed, [] { facilities.reset(); });
        // A link the desktop started this copy with is taken like one handed over later.
        if (auto link = inviteArgument(std::vector<std::string>(argv + 1, argv + argc))) {
            facilities->waiting = Handover{std::move(link)};
        }
        QObject::connect(&facilities->handover, &HandoverServer::received,
                         [](const Handover& request) { facilities->deliver(request); });
        if (!facilities->handover.listen(handoverName())) {
            std::fprintf(stderr, "bexel: later starts cannot reach this copy: %s\n",
                         qPrintable(facilities->handover.error()));
        }
        run(engine, *facilities)
            .then([] {},
                  [](const std::exception& e) {
                      // A start-up that cannot finish leaves no window to use and would keep later
                      // starts out: say why and end the program.
                      std::fprintf(stderr, "bexel: start-up failed: %s\n", e.what());
                      QCoreApplication::exit(1);
                  });
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bexel: start-up failed: %s\n", e.what());
        QCoreApplication::exit(1);
    }
    return 0;
}
