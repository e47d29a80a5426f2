#pragma once

#include <QLibrary>
#include <QObject>
#include <QPointer>

#include <memory>
#include <string>
#include <vector>

#include "core/messenger.h"
#include "engine_host.h"
#include "engine_project.h"
#include "engine_view.h"

namespace bexel {

// Runs the app library of a project in this process: loads it, gives it the messenger and the
// view, and runs its entry point on the UI loop. One thread: everything runs on the Qt event loop,
// and channel messages and replies are delivered from it, never inside their sender.
class Engine : public QObject, public EngineHost {
    Q_OBJECT

  public:
    // Loads the app library and finds its entries; nothing on failure, with the reason in `error`.
    static std::unique_ptr<Engine> create(const EngineProject& project, EngineView* view,
                                          QString* error, const QString& programFolder = {});
    ~Engine() override;

    // Calls the app's registration entry now and its `main` from the event loop.
    void run();

    void setNextFrameCallback(std::function<void()> callback);
    void forceRedraw();
    void reloadSystemFonts();

    // The app's end of the channels; the host program talks to the app through `hostMessenger`.
    Messenger& messenger() override { return appMessenger_; }
    Messenger& hostMessenger() { return hostMessenger_; }
    QWidget* window() override { return view_; }
    void setRootWidget(QWidget* root) override;
    QString assetsFolder() const override { return assetsFolder_; }

  private:
    Engine(EngineView* view, QString assetsFolder, std::vector<std::string> arguments);

    QPointer<EngineView> view_;
    QString assetsFolder_;
    std::vector<std::string> arguments_;
    std::vector<char*> argv_;
    // Never unloaded: the app's code stays in use until the process ends.
    std::unique_ptr<QLibrary> library_;
    BexelRegisterPluginsFn registerPlugins_ = nullptr;
    BexelMainFn main_ = nullptr;
    Messenger appMessenger_;
    Messenger hostMessenger_;
};

// Owns an engine and its view, the app's top-level window (created hidden, `width` x `height`
// logical pixels). Without an engine when the app library cannot be loaded.
class ViewController {
  public:
    ViewController(int width, int height, const EngineProject& project,
                   const QString& programFolder = {});
    ~ViewController();  // the view (and the app's widgets in it) first, then the engine

    Engine* engine() const { return engine_.get(); }
    EngineView* view() const { return view_.get(); }
    const QString& error() const { return error_; }

    void forceRedraw();

  private:
    std::unique_ptr<EngineView> view_;
    std::unique_ptr<Engine> engine_;
    QString error_;
};

}  // namespace bexel
