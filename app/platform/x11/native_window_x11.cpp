/*
 * Implements the X11 side of native_window.h through the xcb connection Qt holds. markSkipTaskbar
 * adds the skip-taskbar and skip-pager states to the window's _NET_WM_STATE property and keeps the
 * states already there. watchUserMoves gives no watch, so every move counts as the user's.
 */
#include "platform/native_window.h"

#include <QtGui/qguiapplication_platform.h>
#include <QGuiApplication>
#include <QWindow>

#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace bexel {

namespace {

xcb_atom_t atom(xcb_connection_t* connection, const char* name) {
    auto cookie = xcb_intern_atom(connection, 0, static_cast<uint16_t>(strlen(name)), name);
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(connection, cookie, nullptr);
    // Gives XCB_ATOM_NONE on failure; markSkipTaskbar then leaves that state out.
    if (!reply) return XCB_ATOM_NONE;
    xcb_atom_t result = reply->atom;
    free(reply);
    return result;
}

}  // namespace

void markSkipTaskbar(QWindow* window) {
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    if (!window || !x11 || !x11->connection()) return;  // not on X11
    xcb_connection_t* connection = x11->connection();
    const auto id = static_cast<xcb_window_t>(window->winId());
    const xcb_atom_t state = atom(connection, "_NET_WM_STATE");
    const xcb_atom_t wanted[] = {atom(connection, "_NET_WM_STATE_SKIP_TASKBAR"),
                                 atom(connection, "_NET_WM_STATE_SKIP_PAGER")};

    // Qt keeps states already there when it maps the window; add ours to them.
    std::vector<xcb_atom_t> states;
    // The last argument counts 32-bit units, so at most 64 existing states are read; an absent
    // property gives none.
    auto cookie = xcb_get_property(connection, 0, id, state, XCB_ATOM_ATOM, 0, 64);
    if (xcb_get_property_reply_t* reply = xcb_get_property_reply(connection, cookie, nullptr)) {
        auto* data = static_cast<xcb_atom_t*>(xcb_get_property_value(reply));
        // The value length is in bytes, hence the division: 8 bytes make two atoms.
        states.assign(data, data + xcb_get_property_value_length(reply) / sizeof(xcb_atom_t));
        free(reply);
    }
    for (xcb_atom_t a : wanted) {
        if (a != XCB_ATOM_NONE && std::find(states.begin(), states.end(), a) == states.end())
            states.push_back(a);
    }
    // Format 32 with the count in atoms, replacing the property with the merged list.
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, id, state, XCB_ATOM_ATOM, 32,
                        static_cast<uint32_t>(states.size()), states.data());
    // Sends the request now, before the window is mapped.
    xcb_flush(connection);
}

std::unique_ptr<UserMoveWatch> watchUserMoves(QWidget*, std::function<void()>) {
    return nullptr;
}

}  // namespace bexel
