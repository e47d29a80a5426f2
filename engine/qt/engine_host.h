#pragma once

#include <QString>

class QWidget;

namespace bexel {

class Messenger;

// What the engine gives the app library it runs. The app receives it in its plug-in registration
// entry, before its `main` runs, and uses it for the life of the program.
class EngineHost {
  public:
    virtual ~EngineHost() = default;

    // The app's end of the named channels to the host program; the host calls the app on them too.
    virtual Messenger& messenger() = 0;
    // The app's one top-level window. Hidden until the app shows it.
    virtual QWidget* window() = 0;
    // Makes `root` the window's content, filling it; the window takes ownership.
    virtual void setRootWidget(QWidget* root) = 0;
    // The app's packaged assets ("assets/tray.ico" lives there), as an absolute folder.
    virtual QString assetsFolder() const = 0;
};

}  // namespace bexel

// The app library's exported entries, looked up by these names.
extern "C" {
// Called once before `main`: the app keeps `host` and registers its own facilities.
using BexelRegisterPluginsFn = void (*)(bexel::EngineHost* host);
// The app's entry point; runs on the UI loop with the program's arguments (argv[0] is the
// program). Its result is not used: what the app does after it returns goes on in the event loop.
using BexelMainFn = int (*)(int argc, char** argv);
}
inline constexpr const char* kBexelRegisterPluginsSymbol = "bexel_register_plugins";
inline constexpr const char* kBexelMainSymbol = "main";
