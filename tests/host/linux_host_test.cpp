/*
 * Unit tests for the Linux host parts that need no real X server: the platform choice from the
 * display environment and the command line, the XDG autostart entry (its text, quoting, launcher
 * and file lifecycle), the single-instance guard of each runtime folder, the emblem position
 * restore on Qt's offscreen platform, and HostWindow's opening and teardown order.
 * SingleInstanceTest changes XDG_RUNTIME_DIR for the whole process. RestorePositionTest sets up
 * the shared Qt application once for its suite, and HostWindowTest inherits that setup.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QScreen>
#include <QTemporaryDir>
#include <QTimer>
#include <QWidget>

#include <cmath>
#include <cstdlib>
#include <ostream>
#include <string>
#include <vector>

#include "host_window.h"
#include "platform_choice.h"
#include "qt_test_app.h"
#include "single_instance.h"
#include "x11_desktop_backend.h"
#include "xdg_autostart.h"

namespace bexel {
namespace {

// Gives an empty string for a missing or unreadable file as well as for an empty one, so callers
// cannot tell these apart.
QString readAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// ASSERT_TRUE in a void helper only returns from the helper on failure; the calling test goes on
// with the failure recorded.
void writeAll(const QString& path, const QByteArray& text) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(text);
}

// One row of the platform-choice table: the environment, the probe's answer, the expected platform
// and an expected fragment of the failure text.
struct PlatformCase {
    const char* name;
    DisplayEnvironment environment;
    // What the fake probe returns for whatever display it is asked about.
    bool reachable;
    std::string platform;
    std::string failure;  // a part of the line
};

// gtest uses this to print a parameter in failure output; printing just the name keeps the output
// short.
void PrintTo(const PlatformCase& c, std::ostream* out) {
    *out << c.name;
}

class PlatformChoiceTest : public ::testing::TestWithParam<PlatformCase> {};

TEST_P(PlatformChoiceTest, PicksTheXDisplayOrSaysWhyNot) {
    const PlatformCase& c = GetParam();
    std::vector<std::string> probed;
    // The probe records each display it is asked about, so the test can tell whether
    // choosePlatform probed at all.
    const PlatformChoice choice = choosePlatform(c.environment, [&](const std::string& display) {
        probed.push_back(display);
        return c.reachable;
    });
    EXPECT_EQ(choice.platform, c.platform);
    if (c.failure.empty()) {
        EXPECT_EQ(choice.failure, "");
    } else {
        // The failure is matched as a substring, and it must fit on one line.
        EXPECT_NE(choice.failure.find(c.failure), std::string::npos) << choice.failure;
        EXPECT_EQ(choice.failure.find('\n'), std::string::npos) << "one line";
    }
    // With a platform already chosen, nothing may be probed; the choice is left to Qt.
    if (!c.environment.chosenPlatform.empty()) {
        EXPECT_TRUE(probed.empty()) << "left to Qt";
    }
}

// The last argument names each generated test after its case, such as X11. ChosenWithoutAnyDisplay
// expects no failure even though the probe says unreachable, because a chosen platform is never
// probed.
INSTANTIATE_TEST_SUITE_P(
    Sessions, PlatformChoiceTest,
    ::testing::Values(
        PlatformCase{"X11", {.display = ":0"}, true, "xcb", ""},
        PlatformCase{"WaylandWithXWayland",
                     {.display = ":1", .waylandDisplay = "wayland-0"},
                     true,
                     "xcb",
                     ""},
        PlatformCase{"WaylandWithoutXWayland",
                     {.waylandDisplay = "wayland-0"},
                     true,
                     "",
                     "Wayland session has no X display"},
        PlatformCase{"NoDisplayAtAll", {}, true, "", "no X display (DISPLAY is not set)"},
        PlatformCase{"UnreachableDisplay",
                     {.display = ":9"},
                     false,
                     "",
                     "cannot connect to the X display :9"},
        PlatformCase{"ChosenWayland",
                     {.chosenPlatform = "wayland", .display = ":1", .waylandDisplay = "wayland-0"},
                     true,
                     "",
                     ""},
        PlatformCase{"ChosenWithoutAnyDisplay", {.chosenPlatform = "offscreen"}, false, "", ""}),
    [](const auto& info) { return std::string(info.param.name); });

// The xcb platform lacks nothing; for wayland the text must quote the platform name and mention
// each listed lack.
TEST(PlatformChoice, NamesWhatAPlatformOtherThanXcbLacks) {
    EXPECT_EQ(missingFeatures("xcb"), "");
    const std::string wayland = missingFeatures("wayland");
    for (const char* feature : {"\"wayland\"", "on top", "stored place", "taskbar", "clicks"})
        EXPECT_NE(wayland.find(feature), std::string::npos) << feature;
}

// Both "--platform" and "-platform" are taken; in the first case the trailing "-platform" has no
// value, so the earlier "wayland" stands, while a dangling flag alone gives "".
TEST(PlatformChoice, FindsThePlatformArgumentQtWouldTake) {
    const char* const given[] = {"bexel", "x", "--platform", "wayland", "-platform"};
    EXPECT_EQ(platformArgument(5, given), "wayland");
    const char* const single[] = {"bexel", "-platform", "offscreen"};
    EXPECT_EQ(platformArgument(3, single), "offscreen");
    const char* const dangling[] = {"bexel", "-platform"};
    EXPECT_EQ(platformArgument(2, dangling), "");
}

// Members are built in declaration order: config must exist before entry takes a path in it, and
// entry before autostart receives it.
class XdgAutostartTest : public ::testing::Test {
  protected:
    QTemporaryDir config;
    QString entry = config.filePath("autostart/bexel.desktop");
    XdgAutostart autostart{entry, "/opt/bexel/bexel"};
};

// Removing an absent entry succeeds, enabling creates the missing autostart folder, and the Exec
// path is written in quotes.
TEST_F(XdgAutostartTest, WritesReadsAndRemovesTheEntry) {
    EXPECT_FALSE(autostart.enabled());
    EXPECT_TRUE(autostart.setEnabled(false)) << "removing an absent entry is no error";

    ASSERT_TRUE(autostart.setEnabled(true)) << "the autostart folder is created as needed";
    EXPECT_TRUE(autostart.enabled());
    EXPECT_EQ(readAll(entry),
              "[Desktop Entry]\nType=Application\nName=Bexel\nExec=\"/opt/bexel/bexel\"\n");

    ASSERT_TRUE(autostart.setEnabled(false));
    EXPECT_FALSE(QFile::exists(entry));
    EXPECT_FALSE(autostart.enabled());
}

// enabled() reads the file rather than only checking that it exists: Hidden=true reads as off, and
// an entry with any Exec reads as on.
TEST_F(XdgAutostartTest, AHiddenEntryReadsAsOff) {
    ASSERT_TRUE(autostart.setEnabled(true));
    writeAll(entry, "[Desktop Entry]\nType=Application\nExec=bexel\nHidden=true\n");
    EXPECT_FALSE(autostart.enabled());
    writeAll(entry, "[Desktop Entry]\nType=Application\nExec=other-program\nHidden=false\n");
    EXPECT_TRUE(autostart.enabled()) << "any entry of that name reads as on";
}

// A plain file where the autostart folder belongs means the folder cannot be created, so enabling
// fails and nothing reads as on.
TEST_F(XdgAutostartTest, AnUnwritableFolderFails) {
    writeAll(config.filePath("autostart"), "a file where the folder should be");
    EXPECT_FALSE(autostart.setEnabled(true));
    EXPECT_FALSE(autostart.enabled());
}

// Worked escapes: "$", a double quote and "`" each get two backslashes before them in the file,
// "%" becomes "%%", and one backslash becomes four; spaces stay as they are inside the quotes.
TEST(XdgAutostartEntry, QuotesThePathSoItStaysOneArgument) {
    EXPECT_EQ(XdgAutostart::entryText("/home/a b/$HOME/\"x\"/`y`/100%/c\\d"),
              "[Desktop Entry]\nType=Application\nName=Bexel\n"
              "Exec=\"/home/a b/\\\\$HOME/\\\\\"x\\\\\"/\\\\`y\\\\`/100%%/c\\\\\\\\d\"\n");
    // A path with a newline gives no entry text at all, and enabling with such a path reports
    // failure.
    EXPECT_TRUE(XdgAutostart::entryText("/tmp/evil\nExec=rm -rf ~").isEmpty());
    XdgAutostart autostart(QTemporaryDir().filePath("bexel.desktop"), "/tmp/evil\nX=1");
    EXPECT_FALSE(autostart.setEnabled(true));
}

// An installed copy's entry starts the bin/ link, which survives a move of the private folder; a
// copy anywhere else starts itself.
TEST(XdgAutostartLauncher, TheInstalledLinkWhenItLeadsToTheProgramElseTheProgram) {
    // The launcher is relative to the program's folder: lib/bexel/../../bin/bexel is
    // prefix/bin/bexel, and the link itself points back relative to bin.
    QTemporaryDir prefix;
    ASSERT_TRUE(QDir(prefix.path()).mkpath("lib/bexel") && QDir(prefix.path()).mkpath("bin"));
    const QString program = prefix.filePath("lib/bexel/bexel");
    writeAll(program, "host");
    const QString other = prefix.filePath("lib/bexel/other");
    writeAll(other, "another program");
    const QString link = prefix.filePath("bin/bexel");
    const QString launcher = "../../bin/bexel";

    // The link is used only once it exists and leads to this program; an empty launcher or a link
    // to another program gives the program itself.
    EXPECT_EQ(XdgAutostart::launcherFor(program, launcher), program) << "no link yet";
    ASSERT_TRUE(QFile::link("../lib/bexel/bexel", link));
    EXPECT_EQ(XdgAutostart::launcherFor(program, launcher), link);
    EXPECT_EQ(XdgAutostart::launcherFor(program, QString()), program);
    EXPECT_EQ(XdgAutostart::launcherFor(other, launcher), other)
        << "a link to another program is not ours";
}

// setenv changes the environment of the whole process and is not restored after the test.
class SingleInstanceTest : public ::testing::Test {
  protected:
    void useRuntimeFolder(const QString& folder) {
        setenv("XDG_RUNTIME_DIR", folder.toLocal8Bit().constData(), 1);
    }
    QTemporaryDir session;
    QTemporaryDir otherSession;
};

// The name is held per runtime folder: another folder acquires it on its own, and destroying the
// first holder frees it for a third.
TEST_F(SingleInstanceTest, OneHolderPerRuntimeFolderUntilItLetsGo) {
    useRuntimeFolder(session.path());
    auto first = std::make_unique<SingleInstance>("Bexel.Desktop");
    EXPECT_EQ(first->state(), SingleInstance::State::Acquired);
    SingleInstance second("Bexel.Desktop");
    EXPECT_EQ(second.state(), SingleInstance::State::HeldElsewhere);

    useRuntimeFolder(otherSession.path());
    SingleInstance otherSessionCopy("Bexel.Desktop");
    EXPECT_EQ(otherSessionCopy.state(), SingleInstance::State::Acquired);

    useRuntimeFolder(session.path());
    first.reset();
    SingleInstance third("Bexel.Desktop");
    EXPECT_EQ(third.state(), SingleInstance::State::Acquired);
}

// A runtime folder that does not exist gives Unavailable with a problem text, not Acquired.
TEST_F(SingleInstanceTest, AnUnusableRuntimeFolderIsReported) {
    useRuntimeFolder(session.filePath("missing"));
    SingleInstance guard("Bexel.Desktop");
    EXPECT_EQ(guard.state(), SingleInstance::State::Unavailable);
    EXPECT_FALSE(guard.problem().empty());
}

// On the offscreen platform: one screen at the origin, no X11, so only the position logic runs.
class RestorePositionTest : public ::testing::Test {
  protected:
    // Runs once for the suite, before any QWidget member is built, since widgets need the
    // application.
    static void SetUpTestSuite() { testApplication("host_linux_test"); }

    // The known start (50, 60) lets the rejecting cases check that the window never moved.
    RestorePositionTest() { window.move(50, 60); }

    QWidget window;
    QTemporaryDir config;
    // window is declared before backend, so it is built before the backend and destroyed after it.
    X11DesktopBackend backend{&window, XdgAutostart(config.filePath("bexel.desktop"), "/bexel")};
};

// The corner (-200, -250) is off the screen, yet the move is accepted and applied exactly.
TEST_F(RestorePositionTest, MovesWhenTheEmblemCentreLandsOnAScreenEvenIfTheCornerDoesNot) {
    EXPECT_TRUE(backend.RestorePosition(-200.0, -250.0));
    EXPECT_EQ(window.pos(), QPoint(-200, -250));
}

// An x 100 pixels short of the right edge is rejected, as is NaN, and neither call moves the
// window.
TEST_F(RestorePositionTest, StaysWhenTheEmblemCentreIsOffEveryScreen) {
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    EXPECT_FALSE(backend.RestorePosition(screen.right() - 100.0, 0.0));
    EXPECT_FALSE(backend.RestorePosition(std::nan(""), 0.0));
    EXPECT_EQ(window.pos(), QPoint(50, 60));
}

class HostWindowTest : public RestorePositionTest {
  protected:
    // Only the app library path is set; the other project fields keep their defaults.
    EngineProject project(const QString& library) {
        EngineProject p;
        p.appLibraryPath = library;
        return p;
    }
};

// An app library that cannot be loaded makes Open fail, with an error naming the path and no view
// made.
TEST_F(HostWindowTest, WithoutItsAppLibraryTheWindowCannotOpen) {
    HostWindow host(project("data/app.so"), BEXEL_TEST_LIBRARY_DIR);
    EXPECT_FALSE(host.Open("bexel", QPoint(10, 10), QSize(1280, 720)));
    EXPECT_TRUE(host.error().contains("data/app.so"));
    EXPECT_FALSE(host.view());
}

TEST_F(HostWindowTest, OpensHiddenAndEndsTheLoopWithZeroWhenTheWindowIsDestroyed) {
    HostWindow host(project("probe_app.so"), BEXEL_TEST_LIBRARY_DIR);
    ASSERT_TRUE(host.Open("bexel", QPoint(10, 10), QSize(1280, 720))) << host.error().toStdString();
    ASSERT_TRUE(host.view());
    EXPECT_FALSE(host.view()->isVisible());
    EXPECT_EQ(host.view()->size(), QSize(1280, 720));
    EXPECT_EQ(host.view()->pos(), QPoint(10, 10));
    // The view opens hidden at the asked size and place, with its desktop controller already made.
    EXPECT_TRUE(host.desktopController());

    host.SetQuitWhenDestroyed(true);
    // Destroying the native window starts the teardown; inside this callback the desktop
    // controller is already gone while the view still exists, which checks the order.
    QTimer::singleShot(50, [&] {
        host.view()->destroyWindow();
        EXPECT_FALSE(host.desktopController()) << "the desktop channel goes before the engine";
        EXPECT_TRUE(host.view()) << "the view and the engine go after the report returns";
    });
    // If quitting on destruction fails, the loop ends with 7 after five seconds, failing the check
    // below instead of hanging.
    QTimer::singleShot(5000, [] { QCoreApplication::exit(7); });  // deadline
    EXPECT_EQ(QCoreApplication::exec(), 0);
    // By the time the loop has returned, the view is gone as well.
    EXPECT_FALSE(host.view());
}

}  // namespace
}  // namespace bexel
