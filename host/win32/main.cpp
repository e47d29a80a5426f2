// The bexel program on Windows: the process entry around the host window. Needs Qt 6 for Windows.
#include <windows.h>

#include <QApplication>

#include <memory>

#include "handover/handover.h"
#include "host_window.h"
#include "process_entry.h"

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
    // Made only once this copy knows it is the only one; it outlives the host window.
    std::unique_ptr<QApplication> application;

    bexel::HostProcess host;
    host.makeWindow = [&application](std::vector<std::string> arguments) {
        // Qt reads the real command line itself on Windows; it only needs a program name here.
        static int argc = 1;
        static char program[] = "bexel";
        static char* argv[] = {program, nullptr};
        application = std::make_unique<QApplication>(argc, argv);
        return std::make_unique<bexel::HostWindow>(
            bexel::EngineProject::fromDataFolder("data", std::move(arguments)));
    };
    // The copy that runs takes the link (or shows itself).
    host.handOver = [](std::vector<std::string> arguments) {
        static int argc = 1;
        static char program[] = "bexel";
        static char* argv[] = {program, nullptr};
        QCoreApplication handing(argc, argv);
        bexel::sendHandover(bexel::handoverName(),
                            bexel::Handover{bexel::inviteArgument(arguments)});
    };
    // Qt's event loop is the message loop; the host window's WM_QUIT ends it.
    host.runMessageLoop = [] { return QApplication::exec(); };
    return bexel::RunHostProcess(host);
}
