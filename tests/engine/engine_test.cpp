/*
 * Runs the Qt engine against small test libraries: a probe app that reports its arguments on a
 * channel and sets a root widget, and a library that lacks the app's entry points. processUntil
 * spins the Qt event loop in 20 ms slices until a condition holds or a deadline passes, which is
 * how the tests wait for work the engine schedules on the loop. The tests check project paths,
 * that run() only schedules the app's entry, the first-frame report, the errors for missing or
 * wrong libraries, and that an EngineView destroys its window once.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include "core/method_channel.h"
#include "qt/engine.h"
#include "qt_test_app.h"

namespace bexel {
namespace {

QApplication& app() {
    return testApplication("engine_test");
}

// Processes events until `done` holds or the deadline passes.
template <class Done>
bool processUntil(Done done, int deadlineMs = 5000) {
    QElapsedTimer timer;
    timer.start();
    // Stops early once done holds; the final done() decides the result, so a condition met during
    // the last slice still counts.
    while (!done() && timer.elapsed() < deadlineMs) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return done();
}

// The test libraries sit in the test's own folder, laid out as a program's "data" folder would be.
QString libraryFolder() {
    return QStringLiteral(BEXEL_TEST_LIBRARY_DIR);
}

EngineProject projectFor(const QString& library, std::vector<std::string> arguments = {}) {
    EngineProject project;
    project.appLibraryPath = library;
    project.assetsPath = "assets";
    project.entrypointArguments = std::move(arguments);
    return project;
}

TEST(EngineProject, PathsStayRelativeAndResolveAgainstTheProgramFolder) {
    EngineProject project = EngineProject::fromDataFolder("data", {"x"});
    // fromDataFolder joins the folder to the fixed names app.so and assets and keeps the paths
    // relative; resolve then prefixes the program folder.
    EXPECT_EQ(project.appLibraryPath, "data/app.so");
    EXPECT_EQ(project.assetsPath, "data/assets");
    EXPECT_EQ(EngineProject::resolve(project.appLibraryPath, "/opt/bexel"),
              "/opt/bexel/data/app.so");
}

TEST(Engine, RunsTheAppsEntryFromTheEventLoopWithItsArguments) {
    app();
    // The empty argument is kept, and the program name is put in front of the arguments, as the
    // expected list below shows.
    ViewController controller(1280, 720, projectFor("probe_app.so", {"a", "b c", ""}),
                              libraryFolder());
    ASSERT_TRUE(controller.engine()) << controller.error().toStdString();
    ASSERT_TRUE(controller.view());
    EXPECT_EQ(controller.engine()->assetsFolder(), libraryFolder() + "/assets");
    EXPECT_EQ(controller.view()->size(), QSize(1280, 720));
    EXPECT_FALSE(controller.view()->isVisible()) << "the view starts hidden";

    std::optional<Value> started;
    MethodChannel probe(controller.engine()->hostMessenger(), "test/probe");
    probe.setMethodCallHandler([&](const MethodCall& call, MethodResult result) {
        started = call.argument;
        result.success();
    });
    bool firstFrame = false;
    controller.engine()->setNextFrameCallback([&] { firstFrame = true; });

    controller.engine()->run();
    // started is still empty right after run(), because the probe's main is reached only once
    // events are processed.
    EXPECT_FALSE(started) << "main runs from the event loop, not inside run()";
    ASSERT_TRUE(processUntil([&] { return started.has_value(); }));
    EXPECT_EQ(*started, Value(Value::List{Value("bexel"), Value("a"), Value("b c"), Value("")}));
    // The probe sets its root widget after its channel call, so the widget is waited for
    // separately.
    ASSERT_TRUE(processUntil([&] { return controller.view()->rootWidget() != nullptr; }));

    // The view is still hidden, so no frame has been painted yet; showing it must lead to the
    // callback.
    EXPECT_FALSE(firstFrame);
    controller.view()->show();
    EXPECT_TRUE(processUntil([&] { return firstFrame; })) << "the first painted frame is reported";
}

TEST(Engine, AMissingOrWrongAppLibraryGivesNoEngineAndAReason) {
    app();
    // This path does not exist in the test folder, so it stands for a missing library, and the
    // error must repeat the path.
    ViewController missing(100, 100, projectFor("data/app.so"), libraryFolder());
    EXPECT_FALSE(missing.engine());
    EXPECT_TRUE(missing.error().contains("data/app.so")) << missing.error().toStdString();

    ViewController wrong(100, 100, projectFor("no_entries.so"), libraryFolder());
    EXPECT_FALSE(wrong.engine());
    EXPECT_TRUE(wrong.error().contains("entry points")) << wrong.error().toStdString();
}

TEST(EngineView, AnAcceptedCloseDestroysTheWindowOnce) {
    app();
    EngineView view;
    int destroyed = 0;
    QObject::connect(&view, &EngineView::windowDestroyed, [&] { ++destroyed; });
    view.show();
    view.close();
    // destroyWindow after an accepted close must not emit windowDestroyed a second time, hence the
    // count of 1.
    view.destroyWindow();
    EXPECT_EQ(destroyed, 1);
    EXPECT_TRUE(view.isWindowDestroyed());
    EXPECT_FALSE(view.isVisible());
}

}  // namespace
}  // namespace bexel
