// The bexel program on Linux: one copy per user session, the engine running the app library from
// "data" next to the program, in one window, until the app destroys it.

#include <QApplication>

#include <cstdio>
#include <cstdlib>

#include "common/arguments.h"
#include "handover/handover.h"
#include "host_window.h"
#include "platform_choice.h"
#include "single_instance.h"
#include "termination_signal.h"

namespace {

std::string environmentValue(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

}  // namespace

int main(int argc, char** argv) {
    using namespace bexel;
    // Taken before Qt sees the command line, which it edits.
    std::vector<std::string> arguments = EntryArguments(argc, argv);

    SingleInstance guard("Bexel.Desktop");
    if (guard.state() == SingleInstance::State::HeldElsewhere) {
        // The copy that runs takes the link (or shows itself); this one has nothing more to do.
        QCoreApplication handing(argc, argv);
        if (!sendHandover(handoverName(), Handover{inviteArgument(arguments)})) {
            std::fprintf(stderr, "bexel: another copy runs but did not answer\n");
        }
        return 0;
    }
    if (guard.state() == SingleInstance::State::Unavailable) {
        std::fprintf(stderr, "bexel: cannot take the single-instance lock: %s\n",
                     guard.problem().c_str());
        return 0;
    }

    // Decided before the QApplication exists, which picks its platform once.
    std::string chosen = platformArgument(argc, argv);
    if (chosen.empty()) chosen = environmentValue("QT_QPA_PLATFORM");
    const PlatformChoice choice =
        choosePlatform({.chosenPlatform = chosen,
                        .display = environmentValue("DISPLAY"),
                        .waylandDisplay = environmentValue("WAYLAND_DISPLAY")},
                       xDisplayReachable);
    if (!choice.failure.empty()) {
        std::fprintf(stderr, "bexel: cannot start: %s\n", choice.failure.c_str());
        return 1;
    }
    if (!choice.platform.empty()) setenv("QT_QPA_PLATFORM", choice.platform.c_str(), 1);

    QApplication app(argc, argv);
    // The window's end is the program's end, whatever Qt thinks of the last window closing.
    QApplication::setQuitOnLastWindowClosed(false);
    const std::string missing = missingFeatures(QGuiApplication::platformName().toStdString());
    if (!missing.empty()) std::fprintf(stderr, "%s\n", missing.c_str());
    // A session's end leaves as the tray's quit does.
    TerminationSignal termination;
    if (!termination.problem().empty())
        std::fprintf(stderr, "bexel: SIGTERM ends the program at once: %s\n",
                     termination.problem().c_str());

    HostWindow window(EngineProject::fromDataFolder("data", std::move(arguments)));
    if (!window.Open("bexel", QPoint(10, 10), QSize(1280, 720))) {
        std::fprintf(stderr, "bexel: cannot start: %s\n", qPrintable(window.error()));
        return 1;
    }
    window.SetQuitWhenDestroyed(true);
    return QApplication::exec();
}
