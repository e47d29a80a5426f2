#include "x11_fullscreen_watch.h"

#include <QtGui/qguiapplication_platform.h>
#include <QByteArray>
#include <QCoreApplication>
#include <QGuiApplication>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>

namespace bexel {
namespace {

constexpr std::uint32_t kActiveEvents =
    XCB_EVENT_MASK_PROPERTY_CHANGE | XCB_EVENT_MASK_STRUCTURE_NOTIFY;

template <class T>
using Reply = std::unique_ptr<T, decltype(&std::free)>;

template <class T>
Reply<T> own(T* reply) {
    return Reply<T>(reply, &std::free);
}

xcb_atom_t atom(xcb_connection_t* connection, const char* name) {
    auto reply = own(xcb_intern_atom_reply(
        connection,
        xcb_intern_atom(connection, 0, static_cast<std::uint16_t>(std::strlen(name)), name),
        nullptr));
    return reply ? reply->atom : XCB_NONE;
}

// The event mask this client has selected on `window`, or nothing for a window that is gone.
std::optional<std::uint32_t> ourEvents(xcb_connection_t* connection, xcb_window_t window) {
    auto reply = own(xcb_get_window_attributes_reply(
        connection, xcb_get_window_attributes(connection, window), nullptr));
    if (!reply) return std::nullopt;
    return reply->your_event_mask;
}

// Selects events on a window of any client. Qt shares the connection and has its own selections
// on some windows (the root, its own windows): the mask replaces ours whole, so it adds to them.
// A window that is gone by now makes an error nobody needs to hear of.
void selectEvents(xcb_connection_t* connection, xcb_window_t window, std::uint32_t mask) {
    const auto cookie =
        xcb_change_window_attributes_checked(connection, window, XCB_CW_EVENT_MASK, &mask);
    xcb_discard_reply(connection, cookie.sequence);
}

}  // namespace

X11FullscreenWatch::X11FullscreenWatch(std::function<PhysicalPoint()> emblemCentre,
                                       std::function<void(bool)> changed)
    : emblemCentre_(std::move(emblemCentre)), changed_(std::move(changed)) {
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    connection_ = x11 ? x11->connection() : nullptr;
    if (!connection_) return;
    root_ = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data->root;
    activeAtom_ = atom(connection_, "_NET_ACTIVE_WINDOW");
    stateAtom_ = atom(connection_, "_NET_WM_STATE");
    fullscreenAtom_ = atom(connection_, "_NET_WM_STATE_FULLSCREEN");

    QCoreApplication::instance()->installNativeEventFilter(this);
    const auto rootEvents = ourEvents(connection_, root_);
    if (rootEvents && !(*rootEvents & XCB_EVENT_MASK_PROPERTY_CHANGE))
        selectEvents(connection_, root_, *rootEvents | XCB_EVENT_MASK_PROPERTY_CHANGE);
    Update();
}

X11FullscreenWatch::~X11FullscreenWatch() {
    if (!connection_) return;
    if (QCoreApplication* app = QCoreApplication::instance()) app->removeNativeEventFilter(this);
    Follow(XCB_NONE);
    xcb_flush(connection_);
}

void X11FullscreenWatch::Update() {
    if (!connection_) return;
    auto reply = own(xcb_get_property_reply(
        connection_, xcb_get_property(connection_, 0, root_, activeAtom_, XCB_ATOM_WINDOW, 0, 1),
        nullptr));
    xcb_window_t active = XCB_NONE;
    if (reply && reply->format == 32 && xcb_get_property_value_length(reply.get()) >= 4)
        active = *static_cast<xcb_window_t*>(xcb_get_property_value(reply.get()));
    Follow(active);
    xcb_flush(connection_);
    fullscreenArea_ = ActiveFullscreenArea();
    EmblemMoved();
}

void X11FullscreenWatch::EmblemMoved() {
    if (!connection_) return;
    changed_(fullscreenArea_ && CoversEmblem(*fullscreenArea_, emblemCentre_()));
}

// Listens to the active window's state and geometry, and no longer to the one before.
void X11FullscreenWatch::Follow(xcb_window_t window) {
    if (window == active_) return;
    if (active_ != XCB_NONE && addedOnActive_ != 0) {
        const auto events = ourEvents(connection_, active_);
        if (events) selectEvents(connection_, active_, *events & ~addedOnActive_);
    }
    active_ = window;
    addedOnActive_ = 0;
    if (active_ == XCB_NONE) return;
    const auto events = ourEvents(connection_, active_);
    if (!events) {
        active_ = XCB_NONE;  // gone already; the next active window comes with its own notice
        return;
    }
    addedOnActive_ = kActiveEvents & ~*events;
    if (addedOnActive_ != 0) selectEvents(connection_, active_, *events | addedOnActive_);
}

std::optional<PhysicalRect> X11FullscreenWatch::ActiveFullscreenArea() const {
    if (active_ == XCB_NONE) return std::nullopt;
    auto state = own(xcb_get_property_reply(
        connection_, xcb_get_property(connection_, 0, active_, stateAtom_, XCB_ATOM_ATOM, 0, 64),
        nullptr));
    if (!state || state->format != 32) return std::nullopt;
    const auto* atoms = static_cast<const xcb_atom_t*>(xcb_get_property_value(state.get()));
    const int count = xcb_get_property_value_length(state.get()) / 4;
    bool fullscreen = false;
    for (int i = 0; i < count; ++i) fullscreen = fullscreen || atoms[i] == fullscreenAtom_;
    if (!fullscreen) return std::nullopt;

    auto geometry =
        own(xcb_get_geometry_reply(connection_, xcb_get_geometry(connection_, active_), nullptr));
    auto origin = own(xcb_translate_coordinates_reply(
        connection_, xcb_translate_coordinates(connection_, active_, root_, 0, 0), nullptr));
    if (!geometry || !origin) return std::nullopt;
    return PhysicalRect{origin->dst_x, origin->dst_y, geometry->width, geometry->height};
}

bool X11FullscreenWatch::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) {
    if (eventType != "xcb_generic_event_t") return false;
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    switch (event->response_type & 0x7F) {
        case XCB_PROPERTY_NOTIFY: {
            const auto* notify = reinterpret_cast<const xcb_property_notify_event_t*>(event);
            if ((notify->window == root_ && notify->atom == activeAtom_) ||
                (notify->window == active_ && active_ != XCB_NONE && notify->atom == stateAtom_))
                Update();
            break;
        }
        case XCB_CONFIGURE_NOTIFY: {
            const auto* notify = reinterpret_cast<const xcb_configure_notify_event_t*>(event);
            if (notify->window == active_ && active_ != XCB_NONE) Update();
            break;
        }
        case XCB_DESTROY_NOTIFY: {
            const auto* notify = reinterpret_cast<const xcb_destroy_notify_event_t*>(event);
            if (notify->window == active_ && active_ != XCB_NONE) {
                active_ = XCB_NONE;
                Update();
            }
            break;
        }
        default:
            break;
    }
    return false;  // Qt sees every event as well
}

}  // namespace bexel
