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
// change of that owner: set by a tray that starts, dropped when its window or client goes. A tray
// that starts then announces itself with a MANAGER message, on which Qt docks a shown icon anew.
class SelectionTrayPresence final : public TrayPresence, public QAbstractNativeEventFilter {
  public:
    SelectionTrayPresence(xcb_connection_t* connection, xcb_atom_t selection, xcb_atom_t manager,
                          std::uint8_t notifyEvent)
        : connection_(connection),
          selection_(selection),
          manager_(manager),
          notifyEvent_(notifyEvent) {
        QCoreApplication::instance()->installNativeEventFilter(this);
    }

    ~SelectionTrayPresence() override {
        if (QCoreApplication* app = QCoreApplication::instance())
            app->removeNativeEventFilter(this);
    }

    void iconDockedNow() override {
        xcb_get_selection_owner_reply_t* owner = xcb_get_selection_owner_reply(
            connection_, xcb_get_selection_owner(connection_, selection_), nullptr);
        dockedIn_ = owner ? owner->owner : XCB_NONE;
        free(owner);
    }

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) override {
        if (eventType != "xcb_generic_event_t") return false;
        const auto* event = static_cast<const xcb_generic_event_t*>(message);
        const std::uint8_t type = event->response_type & 0x7F;
        if (type == XCB_CLIENT_MESSAGE) {
            const auto* announce = reinterpret_cast<const xcb_client_message_event_t*>(event);
            if (announce->type != manager_ || announce->format != 32 ||
                announce->data.data32[1] != selection_)
                return false;
            // The announcement of the tray the icon is in already: Qt would only dock it again.
            const bool dockedThere = dockedIn_ != XCB_NONE && announce->data.data32[2] == dockedIn_;
            dockedIn_ = XCB_NONE;
            return dockedThere;
        }
        if (type != notifyEvent_) return false;
        const auto* notify = reinterpret_cast<const xcb_xfixes_selection_notify_event_t*>(event);
        if (notify->selection != selection_) return false;
        if (notify->owner != dockedIn_) dockedIn_ = XCB_NONE;  // another tray
        emit changed(notify->subtype == XCB_XFIXES_SELECTION_EVENT_SET_SELECTION_OWNER &&
                     notify->owner != XCB_NONE);
        return false;  // Qt's own selection handling sees it as well
    }

  private:
    xcb_connection_t* connection_;
    xcb_atom_t selection_;
    xcb_atom_t manager_;
    std::uint8_t notifyEvent_;
    xcb_window_t dockedIn_ = XCB_NONE;  // the tray the icon went to when it was first shown
};

xcb_atom_t internAtom(xcb_connection_t* connection, const std::string& name) {
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
        connection,
        xcb_intern_atom(connection, 0, static_cast<std::uint16_t>(name.size()), name.c_str()),
        nullptr);
    const xcb_atom_t atom = reply ? reply->atom : XCB_NONE;
    free(reply);
    return atom;
}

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
    const xcb_atom_t selection =
        internAtom(connection, "_NET_SYSTEM_TRAY_S" + std::to_string(screen));
    const xcb_atom_t manager = internAtom(connection, "MANAGER");
    if (!root || selection == XCB_NONE || manager == XCB_NONE)
        return std::make_unique<TrayPresence>();

    auto presence = std::make_unique<SelectionTrayPresence>(
        connection, selection, manager,
        static_cast<std::uint8_t>(xfixes->first_event + XCB_XFIXES_SELECTION_NOTIFY));
    xcb_xfixes_select_selection_input(connection, root->root, selection,
                                      XCB_XFIXES_SELECTION_EVENT_MASK_SET_SELECTION_OWNER |
                                          XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_WINDOW_DESTROY |
                                          XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_CLIENT_CLOSE);
    xcb_flush(connection);
    return presence;
}

}  // namespace bexel
