// The X11 backend on a real X server: the input shape and focus hint of each mode, the shape
// coming back on a recreated window, and the full-screen watch against a stand-in for the window
// manager. A private Xvfb, or the display named by BEXEL_TEST_DISPLAY (x11_displays_test.sh runs
// the tests of a second X screen and of two monitors at a scale of 2 so).

#include <gtest/gtest.h>

#include <QtGui/qguiapplication_platform.h>
#include <QAbstractNativeEventFilter>
#include <QElapsedTimer>
#include <QScreen>
#include <QTemporaryDir>
#include <QWidget>
#include <QWindow>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/shape.h>
#include <xcb/xcb.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "qt_test_app.h"
#include "x11_desktop_backend.h"

namespace bexel {
namespace {

pid_t xvfb = -1;

// Starts Xvfb on a display number it picks itself; false when that fails.
bool startXvfb() {
    int pipeFds[2];
    if (pipe(pipeFds) != 0) return false;
    xvfb = fork();
    if (xvfb == 0) {
        // Xvfb writes the display number to fd 3, as the shell tests do: the server fails to
        // write to some higher descriptors it is handed (seen under a parallel ctest).
        if (pipeFds[0] != 3) close(pipeFds[0]);
        if (pipeFds[1] != 3) {
            dup2(pipeFds[1], 3);
            close(pipeFds[1]);
        }
        execlp("Xvfb", "Xvfb", "-displayfd", "3", "-screen", "0", "1024x768x24", "-nolisten", "tcp",
               static_cast<char*>(nullptr));
        _exit(127);
    }
    close(pipeFds[1]);
    // Read up to the newline: Xvfb writes the number and the newline separately, and stops when
    // the second write finds the pipe closed.
    char buffer[16] = {};
    size_t n = 0;
    while (n < sizeof buffer - 1 && !memchr(buffer, '\n', n)) {
        const ssize_t got = read(pipeFds[0], buffer + n, sizeof buffer - 1 - n);
        if (got <= 0) break;
        n += size_t(got);
    }
    close(pipeFds[0]);
    if (n == 0) return false;
    setenv("DISPLAY", (":" + std::string(buffer, strcspn(buffer, "\n"))).c_str(), 1);
    setenv("QT_QPA_PLATFORM", "xcb", 1);
    return true;
}

// The display the tests run on: one given by the caller, else a private Xvfb.
bool startDisplay() {
    if (const char* given = std::getenv("BEXEL_TEST_DISPLAY")) {
        setenv("DISPLAY", given, 1);
        setenv("QT_QPA_PLATFORM", "xcb", 1);
        return true;
    }
    return startXvfb();
}

// The display for the whole program: the QApplication's connection lives as long as the program,
// so the display must too.
class DisplayEnvironment : public ::testing::Environment {
  public:
    void SetUp() override {
        ASSERT_TRUE(startDisplay()) << "no X display";
        testApplication("host_x11_test");
    }
    void TearDown() override {
        if (xvfb > 0) {
            kill(xvfb, SIGTERM);
            waitpid(xvfb, nullptr, 0);
        }
    }
};
[[maybe_unused]] ::testing::Environment* const displayEnvironment =
    ::testing::AddGlobalTestEnvironment(new DisplayEnvironment);

class X11BackendTest : public ::testing::Test {
  protected:
    X11BackendTest() {
        window.setAttribute(Qt::WA_ShowWithoutActivating);
        window.resize(440, 440);
    }

    static xcb_connection_t* connection() {
        return qGuiApp->nativeInterface<QNativeInterface::QX11Application>()->connection();
    }

    void settle() {
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < 300) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        sync();
    }

    // A round trip, so that every request sent before has been handled.
    static void sync() {
        free(xcb_get_input_focus_reply(connection(), xcb_get_input_focus(connection()), nullptr));
    }

    std::vector<QRect> inputShape() {
        const auto id = static_cast<xcb_window_t>(window.windowHandle()->winId());
        auto cookie = xcb_shape_get_rectangles(connection(), id, XCB_SHAPE_SK_INPUT);
        std::vector<QRect> rects;
        if (auto* reply = xcb_shape_get_rectangles_reply(connection(), cookie, nullptr)) {
            xcb_rectangle_t* r = xcb_shape_get_rectangles_rectangles(reply);
            for (int i = 0; i < xcb_shape_get_rectangles_rectangles_length(reply); ++i)
                rects.emplace_back(r[i].x, r[i].y, r[i].width, r[i].height);
            free(reply);
        }
        return rects;
    }

    bool acceptsFocus() {
        const auto id = static_cast<xcb_window_t>(window.windowHandle()->winId());
        // WM_HINTS: flags, then the input field; flag bit 0 says the input field is set.
        auto cookie =
            xcb_get_property(connection(), 0, id, XCB_ATOM_WM_HINTS, XCB_ATOM_WM_HINTS, 0, 9);
        xcb_get_property_reply_t* reply = xcb_get_property_reply(connection(), cookie, nullptr);
        if (!reply) return true;
        bool accepts = true;
        if (xcb_get_property_value_length(reply) >= 8) {
            const auto* fields = static_cast<const uint32_t*>(xcb_get_property_value(reply));
            accepts = !(fields[0] & 1u) || fields[1] != 0;
        }
        free(reply);
        return accepts;
    }

    QWidget window;
    QTemporaryDir config;
    X11DesktopBackend backend{&window, XdgAutostart(config.filePath("bexel.desktop"), "/bexel")};
};

TEST_F(X11BackendTest, EmblemModeTakesInputOnlyOverTheSquareAndNoFocus) {
    backend.SetMode(false, 100.0);
    window.show();
    settle();
    EXPECT_EQ(inputShape(), (std::vector<QRect>{QRect(162, 244, 117, 117)}));
    EXPECT_FALSE(acceptsFocus());
}

TEST_F(X11BackendTest, SettingsModeClearsTheShapeAndTakesFocus) {
    backend.SetMode(false, 100.0);
    window.show();
    settle();
    backend.SetMode(true, 100.0);
    settle();
    EXPECT_EQ(inputShape(), (std::vector<QRect>{QRect(0, 0, 440, 440)}));
    EXPECT_TRUE(acceptsFocus());

    backend.SetMode(false, 140.0);
    settle();
    EXPECT_EQ(inputShape(), (std::vector<QRect>{QRect(139, 221, 163, 163)}));
    EXPECT_FALSE(acceptsFocus());
}

TEST_F(X11BackendTest, ARecreatedWindowGetsTheShapeAgain) {
    backend.SetMode(false, 100.0);
    window.show();
    settle();
    // A flag change makes Qt build a new X window, which starts with a full input shape.
    window.setWindowFlag(Qt::WindowStaysOnTopHint, true);
    window.show();
    settle();
    EXPECT_EQ(inputShape(), (std::vector<QRect>{QRect(162, 244, 117, 117)}));
    EXPECT_FALSE(acceptsFocus());
}

// Another client on the display, standing in for the window manager and the other programs: it
// makes windows where it is told, marks them full-screen, minimised or as another's dialog, and
// publishes the stacking order and the active window on the root window, as a window manager does.
class FakeDesktop {
  public:
    FakeDesktop() : connection_(xcb_connect(nullptr, &screenNumber_)) {
        xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(connection_));
        for (int i = 0; i < screenNumber_; ++i) xcb_screen_next(&it);
        screen_ = it.data;
        // The windows live in a window of their own at the root's corner, out of sight of a window
        // manager on the display (weston's fails an assertion on states of windows it does not
        // frame); the watch takes any window the list names.
        holder_ = xcb_generate_id(connection_);
        const uint32_t values[] = {1};
        xcb_create_window(connection_, XCB_COPY_FROM_PARENT, holder_, screen_->root, 0, 0, 1, 1, 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, screen_->root_visual,
                          XCB_CW_OVERRIDE_REDIRECT, values);
        xcb_map_window(connection_, holder_);
    }
    ~FakeDesktop() {
        for (xcb_atom_t property : {atom("_NET_CLIENT_LIST_STACKING"), atom("_NET_ACTIVE_WINDOW")})
            xcb_delete_property(connection_, screen_->root, property);
        sync();
        xcb_disconnect(connection_);
    }
    FakeDesktop(const FakeDesktop&) = delete;
    FakeDesktop& operator=(const FakeDesktop&) = delete;

    struct Window {
        QRect area;  // in root-window pixels
        bool fullscreen = false;
        xcb_window_t owner = XCB_NONE;  // the window it is a dialog of
        bool minimised = false;
    };

    // A shown window (unless minimised).
    xcb_window_t open(const Window& wanted) {
        const xcb_window_t id = xcb_generate_id(connection_);
        xcb_create_window(connection_, XCB_COPY_FROM_PARENT, id, holder_, int16_t(wanted.area.x()),
                          int16_t(wanted.area.y()), uint16_t(wanted.area.width()),
                          uint16_t(wanted.area.height()), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                          screen_->root_visual, 0, nullptr);
        std::vector<xcb_atom_t> states;
        if (wanted.fullscreen) states.push_back(atom("_NET_WM_STATE_FULLSCREEN"));
        if (wanted.minimised) states.push_back(atom("_NET_WM_STATE_HIDDEN"));
        xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, id, atom("_NET_WM_STATE"),
                            XCB_ATOM_ATOM, 32, uint32_t(states.size()), states.data());
        if (wanted.owner != XCB_NONE)
            xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, id, XCB_ATOM_WM_TRANSIENT_FOR,
                                XCB_ATOM_WINDOW, 32, 1, &wanted.owner);
        if (!wanted.minimised) xcb_map_window(connection_, id);
        opened_.push_back(id);
        return id;
    }
    void closeAll() {
        for (xcb_window_t id : opened_) xcb_destroy_window(connection_, id);
        opened_.clear();
    }
    void moveTo(xcb_window_t window, QRect area) {
        const uint32_t values[] = {uint32_t(area.x()), uint32_t(area.y()), uint32_t(area.width()),
                                   uint32_t(area.height())};
        xcb_configure_window(connection_, window,
                             XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y | XCB_CONFIG_WINDOW_WIDTH |
                                 XCB_CONFIG_WINDOW_HEIGHT,
                             values);
    }
    // The windows the window manager lists, bottom first, and the one with the focus.
    void stack(const std::vector<xcb_window_t>& bottomFirst, xcb_window_t active) {
        xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, screen_->root,
                            atom("_NET_CLIENT_LIST_STACKING"), XCB_ATOM_WINDOW, 32,
                            uint32_t(bottomFirst.size()), bottomFirst.data());
        xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, screen_->root,
                            atom("_NET_ACTIVE_WINDOW"), XCB_ATOM_WINDOW, 32, 1, &active);
    }
    // A property change on the root window that only the test listens for: when it reaches the
    // program, so has everything the desktop did before it.
    int mark() {
        ++marks_;
        xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, screen_->root, markAtom(),
                            XCB_ATOM_CARDINAL, 32, 1, &marks_);
        sync();
        return marks_;
    }
    xcb_atom_t markAtom() { return atom("BEXEL_TEST_MARK"); }
    int screenNumber() const { return screenNumber_; }
    xcb_window_t root() const { return screen_->root; }

  private:
    xcb_atom_t atom(const char* name) {
        auto* reply = xcb_intern_atom_reply(
            connection_, xcb_intern_atom(connection_, 0, uint16_t(strlen(name)), name), nullptr);
        const xcb_atom_t result = reply ? reply->atom : XCB_NONE;
        free(reply);
        return result;
    }
    void sync() {
        free(xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr));
    }

    int screenNumber_ = 0;
    xcb_connection_t* connection_;
    xcb_screen_t* screen_ = nullptr;
    xcb_window_t holder_ = XCB_NONE;
    std::vector<xcb_window_t> opened_;
    uint32_t marks_ = 0;
};

// Counts the marks of a FakeDesktop as the program receives them.
class MarkFilter : public QAbstractNativeEventFilter {
  public:
    explicit MarkFilter(xcb_atom_t mark) : mark_(mark) {
        QCoreApplication::instance()->installNativeEventFilter(this);
    }
    ~MarkFilter() override { QCoreApplication::instance()->removeNativeEventFilter(this); }
    bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override {
        if (type != "xcb_generic_event_t") return false;
        const auto* event = static_cast<const xcb_generic_event_t*>(message);
        if ((event->response_type & 0x7F) == XCB_PROPERTY_NOTIFY &&
            reinterpret_cast<const xcb_property_notify_event_t*>(event)->atom == mark_)
            ++seen;
        return false;
    }
    int seen = 0;

  private:
    xcb_atom_t mark_;
};

// The backend's full-screen watch, with the emblem window shown at a known place.
class FullscreenWatchTest : public X11BackendTest {
  protected:
    FullscreenWatchTest() {
        window.move(300, 200);  // centre at (520, 502)
    }
    ~FullscreenWatchTest() override {
        backend.FollowFullscreen({});
        desktop.closeAll();
    }

    void follow() {
        backend.FollowFullscreen([this](bool fullscreen) { answer = fullscreen; });
    }
    xcb_window_t emblem() { return static_cast<xcb_window_t>(window.windowHandle()->winId()); }

    // The watch's answer once everything the desktop did so far has reached the program.
    std::optional<bool> answerNow() {
        const int mark = desktop.mark();
        QElapsedTimer timer;
        timer.start();
        while (marks.seen < mark && timer.elapsed() < 5000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        if (marks.seen < mark) return std::nullopt;
        return answer;
    }

    FakeDesktop desktop;
    MarkFilter marks{desktop.markAtom()};
    std::optional<bool> answer;
};

// Which full-screen windows are in front of the emblem, by the stacking order: each case stacks
// a few windows (bottom first; "E" the emblem while shown) and gives the focus to one.
TEST_F(FullscreenWatchTest, AFullScreenWindowIsInFrontByTheStackingOrder) {
    const QRect screen(0, 0, 1024, 768);
    const QRect elsewhere(600, 0, 424, 300);  // a small monitor of its own, away from the emblem
    const QRect small(100, 100, 300, 200);
    struct Entry {
        std::string name;
        FakeDesktop::Window window{};
        std::string owner{};
    };
    struct Case {
        const char* what;
        std::vector<Entry> stack;
        std::string active;
        bool emblemShown;
        bool inFront;
    };
    const std::vector<Case> cases = {
        {"a film above the shown emblem", {{"E"}, {"film", {screen, true}}}, "film", true, true},
        {"a film beneath the shown emblem", {{"film", {screen, true}}, {"E"}}, "film", true, false},
        {"a film on another monitor", {{"E"}, {"film", {elsewhere, true}}}, "film", true, false},
        {"a window over the emblem, not full-screen",
         {{"E"}, {"big", {screen}}},
         "big",
         true,
         false},
        {"the film's dialog has the focus",
         {{"E"}, {"film", {screen, true}}, {"dialog", {small}, "film"}},
         "dialog",
         true,
         true},
        {"hidden emblem, the film's dialog has the focus",
         {{"film", {screen, true}}, {"dialog", {small}, "film"}},
         "dialog",
         false,
         true},
        {"hidden emblem, the focus on another monitor",
         {{"other", {elsewhere}}, {"film", {screen, true}}},
         "other",
         false,
         true},
        {"hidden emblem, another window raised over the film",
         {{"film", {screen, true}}, {"other", {small}}},
         "other",
         false,
         false},
        {"hidden emblem, a film elsewhere with its dialog on top",
         {{"film", {screen, true}},
          {"far film", {elsewhere, true}},
          {"far dialog", {small}, "far film"}},
         "far dialog",
         false,
         true},
        {"hidden emblem, the film minimised",
         {{"other", {small}}, {"film", {screen, true, XCB_NONE, true}}},
         "other",
         false,
         false},
    };
    window.show();
    sync();
    follow();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.emblemShown) {
            window.show();
        } else {
            window.hide();
        }
        sync();  // the program's own requests are in before the desktop's
        std::map<std::string, xcb_window_t> ids{{"E", emblem()}};
        std::vector<xcb_window_t> order;
        for (const Entry& entry : c.stack) {
            if (entry.name != "E") {
                FakeDesktop::Window wanted = entry.window;
                if (!entry.owner.empty()) wanted.owner = ids.at(entry.owner);
                ids[entry.name] = desktop.open(wanted);
            }
            order.push_back(ids.at(entry.name));
        }
        desktop.stack(order, ids.at(c.active));
        EXPECT_EQ(answerNow(), c.inFront);
        desktop.closeAll();
        desktop.stack({}, XCB_NONE);
        EXPECT_EQ(answerNow(), false);
    }
}

// A full-screen window that goes to another monitor leaves the emblem, and the emblem that is
// dragged under one hears of it.
TEST_F(FullscreenWatchTest, MovesOfTheFilmAndOfTheEmblemCount) {
    window.show();
    sync();
    follow();
    const xcb_window_t film = desktop.open({QRect(0, 0, 1024, 768), true});
    desktop.stack({emblem(), film}, film);
    EXPECT_EQ(answerNow(), true);
    desktop.moveTo(film, QRect(700, 0, 324, 768));
    EXPECT_EQ(answerNow(), false);
    window.move(600, 100);  // centre at (820, 402)
    sync();
    EXPECT_EQ(answerNow(), true);
}

// The watch follows the X screen that DISPLAY names, where the program's windows are (run by
// x11_displays_test.sh with DISPLAY on screen 1 of two).
using SecondScreen = FullscreenWatchTest;
TEST_F(SecondScreen, AFilmOnTheProgramsScreenIsSeen) {
    ASSERT_EQ(desktop.screenNumber(), 1) << "run with DISPLAY naming the second screen";
    window.show();
    sync();
    follow();
    const xcb_window_t film = desktop.open({QRect(0, 0, 1024, 768), true});
    desktop.stack({emblem(), film}, film);
    EXPECT_EQ(answerNow(), true);
}

// Two monitors side by side at a scale of 2 (run by x11_displays_test.sh): Qt keeps the second
// monitor's top-left corner in device pixels, so the emblem there is found where it is drawn.
class TwoMonitors : public FullscreenWatchTest {
  protected:
    TwoMonitors() {
        // No window manager places it: it goes exactly where it is put.
        window.setWindowFlag(Qt::BypassWindowManagerHint);
    }
};

TEST_F(TwoMonitors, AFilmOnTheEmblemsMonitorAndNotTheOther) {
    const QList<QScreen*> screens = QGuiApplication::screens();
    ASSERT_EQ(screens.size(), 2) << "run with two monitors side by side";
    QScreen* second = screens[0]->geometry().x() > 0 ? screens[0] : screens[1];
    QScreen* first = second == screens[0] ? screens[1] : screens[0];
    ASSERT_EQ(second->devicePixelRatio(), 2.0) << "run at a scale of 2";
    const QRect firstArea(first->geometry().topLeft(), first->geometry().size() * 2);
    const QRect secondArea(second->geometry().topLeft(), second->geometry().size() * 2);

    window.move(second->geometry().topLeft() + QPoint(20, 20));
    window.show();
    sync();
    follow();
    const xcb_window_t film = desktop.open({secondArea, true});
    desktop.stack({emblem(), film}, film);
    EXPECT_EQ(answerNow(), true) << "a film over the emblem's monitor";
    desktop.moveTo(film, firstArea);
    EXPECT_EQ(answerNow(), false) << "a film on the other monitor";
}

}  // namespace
}  // namespace bexel
