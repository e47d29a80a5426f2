/*
 * Loads an app library and wraps it in an Engine, which holds the view, the app's two messengers
 * and the library's two entry points, and starts the app on the Qt event loop. create does the
 * loading and symbol lookup and only then builds the Engine; run must come after, calling the
 * registration entry at once and deferring main. The drawing helpers forward to the view and do
 * nothing once the view is gone. ViewController ties one view and one engine together for a host
 * program.
 */
#include "engine.h"

#include <QApplication>
#include <QEvent>
#include <QFileInfo>
#include <QTimer>

namespace bexel {

namespace {

// Each task is queued to the thread of context and runs later from the event loop, never inside
// the call that posted it.
Messenger::Dispatcher eventLoopDispatcher(QObject* context) {
    return [context](Messenger::Task task) {
        QMetaObject::invokeMethod(context, std::move(task), Qt::QueuedConnection);
    };
}

}  // namespace

Engine::Engine(EngineView* view, QString assetsFolder, std::vector<std::string> arguments)
    : view_(view),
      assetsFolder_(std::move(assetsFolder)),
      arguments_(std::move(arguments)),
      appMessenger_(eventLoopDispatcher(this)),
      hostMessenger_(eventLoopDispatcher(this)) {
    Messenger::link(appMessenger_, hostMessenger_);
}

Engine::~Engine() = default;

std::unique_ptr<Engine> Engine::create(const EngineProject& project, EngineView* view,
                                       QString* error, const QString& programFolder) {
    auto fail = [error](QString message) {
        if (error) *error = std::move(message);
        return nullptr;
    };
    // Relative project paths are taken from the program folder, and a missing file is reported
    // before QLibrary is tried, so that case gets its own message.
    const QString libraryPath = EngineProject::resolve(project.appLibraryPath, programFolder);
    if (!QFileInfo(libraryPath).isFile())
        return fail(QStringLiteral("the app library %1 is missing").arg(libraryPath));

    auto library = std::make_unique<QLibrary>(libraryPath);
    if (!library->load()) {
        return fail(QStringLiteral("cannot load the app library %1: %2")
                        .arg(libraryPath, library->errorString()));
    }
    auto registerPlugins =
        reinterpret_cast<BexelRegisterPluginsFn>(library->resolve(kBexelRegisterPluginsSymbol));
    auto main = reinterpret_cast<BexelMainFn>(library->resolve(kBexelMainSymbol));
    if (!registerPlugins || !main) {
        return fail(QStringLiteral("the app library %1 lacks its entry points").arg(libraryPath));
    }

    // The constructor is private, so every Engine comes from here, and each one returned has both
    // entry points resolved.
    std::unique_ptr<Engine> engine(
        new Engine(view, EngineProject::resolve(project.assetsPath, programFolder),
                   project.entrypointArguments));
    engine->library_ = std::move(library);
    engine->registerPlugins_ = registerPlugins;
    engine->main_ = main;
    return engine;
}

void Engine::run() {
    registerPlugins_(this);
    // argv[0] is the program, as a C entry point expects; the app's arguments follow.
    static const std::string program = "bexel";
    // argv_ points into arguments_ and the static program name, so arguments_ must not change
    // afterwards; e.g. two arguments give four entries and argc 3, with the final null not
    // counted.
    argv_.clear();
    argv_.push_back(const_cast<char*>(program.c_str()));
    for (std::string& argument : arguments_) argv_.push_back(argument.data());
    argv_.push_back(nullptr);
    // With this as the context, the queued call is dropped if the engine is destroyed before the
    // loop runs it.
    QTimer::singleShot(0, this,
                       [this] { main_(static_cast<int>(argv_.size() - 1), argv_.data()); });
}

void Engine::setNextFrameCallback(std::function<void()> callback) {
    if (view_) view_->setNextFrameCallback(std::move(callback));
}

void Engine::forceRedraw() {
    if (!view_) return;
    view_->update();
    if (QWidget* root = view_->rootWidget()) root->update();
}

void Engine::reloadSystemFonts() {
    // Widgets pick up installed or removed fonts when told the application's fonts changed.
    for (QWidget* widget : QApplication::allWidgets()) {
        // sendEvent delivers the event at once, so every widget has handled it before the redraw
        // below.
        QEvent change(QEvent::ApplicationFontChange);
        QApplication::sendEvent(widget, &change);
    }
    forceRedraw();
}

void Engine::setRootWidget(QWidget* root) {
    if (view_) view_->setRootWidget(root);
}

ViewController::ViewController(int width, int height, const EngineProject& project,
                               const QString& programFolder)
    : view_(std::make_unique<EngineView>()) {
    view_->resize(width, height);
    engine_ = Engine::create(project, view_.get(), &error_, programFolder);
}

ViewController::~ViewController() {
    // After this the engine's QPointer to the view is null, so its view calls do nothing while it
    // is torn down.
    view_.reset();
    engine_.reset();
}

void ViewController::forceRedraw() {
    if (engine_) engine_->forceRedraw();
}

}  // namespace bexel
