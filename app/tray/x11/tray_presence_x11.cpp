#include "tray/tray_presence.h"

#include "platform/x11/display_screen.h"

#include <QtGui/qguiapplication_platform.h>
#include <QAbstractNativeEventFilter>
#include <QByteArray>
#include <QCoreApplication>
#include <QGuiApplication>

#include <xcb/xcb.h>
#include <xcb/xfixes.h>

#include <cstdint>
#include <cstdlib>
#include <string>

namespace bexel {
namespace {

// An XEmbed tray is the owner of the selection "_NET_SYSTEM_TRAY_S<screen>". XFixes reports every
// change of that owner: set by a tray that starts, dropped when its window or client goes.
class SelectionTrayPresence final : public TrayPresence, public QAbstractNativeEventFilter {
  public:
    SelectionTrayPresence(xcb_atom_t selection, std::uint8_t notifyEvent)
        : selection_(selection), notifyEvent_(notifyEvent) {
        QCoreApplication::instance()->installNativeEventFilter(this);
    }
    ~SelectionTrayPresence() override {
        if (QCoreApplication* app = QCoreApplication::instance())
            app->removeNativeEventFilter(this);
    }

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) override {
        if (eventType != "xcb_generic_event_t") return false;
        const auto* event = static_cast<const xcb_generic_event_t*>(message);
        if ((event->response_type & 0x7F) != notifyEvent_) return false;
        const auto* notify = reinterpret_cast<const xcb_xfixes_selection_notify_event_t*>(event);
        if (notify->selection != selection_) return false;
        emit changed(notify->subtype == XCB_XFIXES_SELECTION_EVENT_SET_SELECTION_OWNER &&
                     notify->owner != XCB_NONE);
        return false;  // Qt's own selection handling sees it as well
    }

  private:
    xcb_atom_t selection_;
    std::uint8_t notifyEvent_;
};

}  // namespace

std::unique_ptr<TrayPresence> TrayPresence::create() {
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    xcb_connection_t* connection = x11 ? x11->connection() : nullptr;
    if (!connection) return std::make_unique<TrayPresence>();  // not on X11

    const xcb_query_extension_reply_t* xfixes = xcb_get_extension_data(connection, &xcb_xfixes_id);
    if (!xfixes || !xfixes->present) return std::make_unique<TrayPresence>();
    // Each client states the XFixes version it speaks before its first request.
    free(xcb_xfixes_query_version_reply(
        connection, xcb_xfixes_query_version(connection, XCB_XFIXES_MAJOR_VERSION, 0), nullptr));

    // The screen named in DISPLAY, as Qt takes it: the one whose tray Qt docks in.
    const int screen = displayScreenNumber();
    xcb_screen_t* root = screenOfNumber(connection, screen);
    const std::string name = "_NET_SYSTEM_TRAY_S" + std::to_string(screen);
    xcb_intern_atom_reply_t* atom = xcb_intern_atom_reply(
        connection,
        xcb_intern_atom(connection, 0, static_cast<std::uint16_t>(name.size()), name.c_str()),
        nullptr);
    if (!root || !atom) {
        free(atom);
        return std::make_unique<TrayPresence>();
    }
    const xcb_atom_t selection = atom->atom;
    free(atom);

    auto presence = std::make_unique<SelectionTrayPresence>(
        selection, static_cast<std::uint8_t>(xfixes->first_event + XCB_XFIXES_SELECTION_NOTIFY));
    xcb_xfixes_select_selection_input(connection, root->root, selection,
                                      XCB_XFIXES_SELECTION_EVENT_MASK_SET_SELECTION_OWNER |
                                          XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_WINDOW_DESTROY |
                                          XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_CLIENT_CLOSE);
    xcb_flush(connection);
    return presence;
}

}  // namespace bexel
