// The X11 backend on a real X server (a private Xvfb): the input shape and focus hint of each
// mode, and the shape coming back on a recreated window.

#include <gtest/gtest.h>

#include <QtGui/qguiapplication_platform.h>
#include <QElapsedTimer>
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

class X11BackendTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        ASSERT_TRUE(startXvfb()) << "Xvfb did not start";
        testApplication("host_x11_test");
    }
    static void TearDownTestSuite() {
        if (xvfb > 0) {
            kill(xvfb, SIGTERM);
            waitpid(xvfb, nullptr, 0);
        }
    }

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

}  // namespace
}  // namespace bexel
