/*
 * Decides whether a full-screen window stands in front of the emblem and reports the answer
 * through a callback. Update reads the window manager's bottom-to-top list of client windows, then
 * reads each window's map state, _NET_WM_STATE and WM_TRANSIENT_FOR, and the geometry of every
 * shown full-screen window. It walks that list from the top down and keeps, in inFront_, the areas
 * of the full-screen windows that count. EmblemMoved tests those areas against the emblem's
 * centre. Follow adds property and structure events to the listed windows and removes them again
 * when a window leaves the list. nativeEventFilter calls Update again whenever one of those events
 * concerns the list or a followed window.
 */
#include "x11_fullscreen_watch.h"

#include <QtGui/qguiapplication_platform.h>
#include <QByteArray>
#include <QCoreApplication>
#include <QGuiApplication>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <utility>

#include "platform/x11/display_screen.h"

namespace bexel {
namespace {

// Only these bits are ever added to another client's window, and Follow removes only the bits it
// added itself.
constexpr std::uint32_t kListedEvents =
    XCB_EVENT_MASK_PROPERTY_CHANGE | XCB_EVENT_MASK_STRUCTURE_NOTIFY;
// Owner chains (dialogs of dialogs) are followed this far; real ones are short.
constexpr int kOwnerDepth = 8;
// The length argument of a property read counts 32-bit units, so at most this many window ids are
// read from the stacking list.
constexpr std::uint32_t kMostListed = 4096;

template <class T>
using Reply = std::unique_ptr<T, decltype(&std::free)>;

template <class T>
Reply<T> own(T* reply) {
    // XCB replies are malloc'd and must be released with free. A null reply becomes an empty
    // pointer, which every caller tests before use.
    return Reply<T>(reply, &std::free);
}

xcb_atom_t atom(xcb_connection_t* connection, const char* name) {
    auto reply = own(xcb_intern_atom_reply(
        connection,
        xcb_intern_atom(connection, 0, static_cast<std::uint16_t>(std::strlen(name)), name),
        nullptr));
    // When the atom cannot be interned, the result is XCB_NONE.
    return reply ? reply->atom : XCB_NONE;
}

// The event mask this client has selected on `window`, or nothing for a window that is gone.
std::optional<std::uint32_t> ourEvents(xcb_connection_t* connection, xcb_window_t window) {
    // A null reply means the request failed; the callers take that as a window that no longer
    // exists.
    auto reply = own(xcb_get_window_attributes_reply(
        connection, xcb_get_window_attributes(connection, window), nullptr));
    if (!reply) return std::nullopt;
    return reply->your_event_mask;
}

// Selects events on a window of any client. Qt shares the connection and has its own selections
// on some windows (the root, its own windows): the mask replaces ours whole, so it adds to them.
// A window that is gone by now makes an error nobody needs to hear of.
void selectEvents(xcb_connection_t* connection, xcb_window_t window, std::uint32_t mask) {
    // A checked request returns its error as the reply to this cookie, not as an event in Qt's
    // queue, and discarding that reply drops the error.
    const auto cookie =
        xcb_change_window_attributes_checked(connection, window, XCB_CW_EVENT_MASK, &mask);
    xcb_discard_reply(connection, cookie.sequence);
}

// The 32-bit values of a property reply.
template <class T>
std::pair<const T*, int> values(const xcb_get_property_reply_t* reply) {
    // Properties in any other format read as empty. The value length is in bytes: three atoms are
    // 12 bytes, so the count is 3.
    if (!reply || reply->format != 32) return {nullptr, 0};
    return {static_cast<const T*>(xcb_get_property_value(reply)),
            xcb_get_property_value_length(reply) / 4};
}

}  // namespace

// What the stacking decision needs of one listed window.
struct X11FullscreenWatch::Listed {
    xcb_window_t window = XCB_NONE;
    bool shown = false;             // viewable: mapped, on the current desktop, not minimised
    bool fullscreen = false;        // and over `area`
    xcb_window_t owner = XCB_NONE;  // WM_TRANSIENT_FOR: the window it is a dialog of
    PhysicalRect area;
};

X11FullscreenWatch::X11FullscreenWatch(std::function<EmblemPlace()> emblem,
                                       std::function<void(bool)> changed)
    : emblem_(std::move(emblem)), changed_(std::move(changed)) {
    // When there is no application or it is not on X11, connection_ stays null. Every method then
    // returns at once and changed_ is never called.
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    connection_ = x11 ? x11->connection() : nullptr;
    if (!connection_) return;
    // Prefer the screen of the display's own screen number and fall back to the first root.
    xcb_screen_t* screen = screenOfNumber(connection_, displayScreenNumber());
    if (!screen) screen = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data;
    root_ = screen->root;
    stackingAtom_ = atom(connection_, "_NET_CLIENT_LIST_STACKING");
    currentDesktopAtom_ = atom(connection_, "_NET_CURRENT_DESKTOP");
    desktopAtom_ = atom(connection_, "_NET_WM_DESKTOP");
    stateAtom_ = atom(connection_, "_NET_WM_STATE");
    fullscreenAtom_ = atom(connection_, "_NET_WM_STATE_FULLSCREEN");
    hiddenAtom_ = atom(connection_, "_NET_WM_STATE_HIDDEN");

    // The filter sees every X event Qt dispatches, including those for windows Qt does not own.
    QCoreApplication::instance()->installNativeEventFilter(this);
    const auto rootEvents = ourEvents(connection_, root_);
    // Root property changes are added only when they are missing, and Qt's existing mask is kept
    // in the new value.
    if (rootEvents && !(*rootEvents & XCB_EVENT_MASK_PROPERTY_CHANGE))
        selectEvents(connection_, root_, *rootEvents | XCB_EVENT_MASK_PROPERTY_CHANGE);
    // The first answer reaches changed_ through Update, which ends in EmblemMoved.
    Update();
}

X11FullscreenWatch::~X11FullscreenWatch() {
    if (!connection_) return;
    if (QCoreApplication* app = QCoreApplication::instance()) app->removeNativeEventFilter(this);
    // An empty list makes Follow remove the event bits it added to every followed window. The
    // flush sends those requests, since none of them waits for a reply.
    Follow({});
    xcb_flush(connection_);
}

void X11FullscreenWatch::Update() {
    if (!connection_) return;
    auto stacking = own(xcb_get_property_reply(
        connection_,
        xcb_get_property(connection_, 0, root_, stackingAtom_, XCB_ATOM_WINDOW, 0, kMostListed),
        nullptr));
    const auto [ids, count] = values<xcb_window_t>(stacking.get());
    const std::vector<xcb_window_t> order(ids, ids + count);  // bottom to top
    // Listening first: a change after the reads below then comes as an event.
    Follow(order);

    // Every request goes out before the first reply is read: one round trip for all windows.
    struct Cookies {
        xcb_get_window_attributes_cookie_t attributes;
        xcb_get_property_cookie_t state;
        xcb_get_property_cookie_t owner;
    };
    std::vector<Cookies> cookies;
    cookies.reserve(order.size());
    for (xcb_window_t window : order) {
        cookies.push_back(
            {xcb_get_window_attributes(connection_, window),
             xcb_get_property(connection_, 0, window, stateAtom_, XCB_ATOM_ATOM, 0, 64),
             xcb_get_property(connection_, 0, window, XCB_ATOM_WM_TRANSIENT_FOR, XCB_ATOM_WINDOW, 0,
                              1)});
    }
    std::vector<Listed> listed(order.size());
    for (size_t i = 0; i < order.size(); ++i) {
        Listed& entry = listed[i];
        entry.window = order[i];
        auto attributes =
            own(xcb_get_window_attributes_reply(connection_, cookies[i].attributes, nullptr));
        auto state = own(xcb_get_property_reply(connection_, cookies[i].state, nullptr));
        auto owner = own(xcb_get_property_reply(connection_, cookies[i].owner, nullptr));
        // A window whose attributes cannot be read is taken as not shown.
        entry.shown = attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
        const auto [atoms, atomCount] = values<xcb_atom_t>(state.get());
        bool hidden = false;
        for (int a = 0; a < atomCount; ++a) {
            entry.fullscreen = entry.fullscreen || atoms[a] == fullscreenAtom_;
            hidden = hidden || atoms[a] == hiddenAtom_;
        }
        entry.shown = entry.shown && !hidden;
        const auto [owners, ownerCount] = values<xcb_window_t>(owner.get());
        // Only the first id of WM_TRANSIENT_FOR is used as the owner.
        if (ownerCount > 0) entry.owner = owners[0];
    }

    // Where the shown full-screen windows are, in root-window pixels.
    fullscreen_.clear();
    struct Place {
        Listed* entry;
        xcb_get_geometry_cookie_t geometry;
        xcb_translate_coordinates_cookie_t origin;
    };
    std::vector<Place> places;
    for (Listed& entry : listed) {
        if (!entry.shown || !entry.fullscreen) continue;
        // fullscreen_ decides which ConfigureNotify events call Update again.
        fullscreen_.push_back(entry.window);
        // Geometry x and y are relative to the parent window, which may be a window manager frame,
        // so the origin is translated to root coordinates instead.
        places.push_back({&entry, xcb_get_geometry(connection_, entry.window),
                          xcb_translate_coordinates(connection_, entry.window, root_, 0, 0)});
    }
    for (Place& place : places) {
        auto geometry = own(xcb_get_geometry_reply(connection_, place.geometry, nullptr));
        auto origin = own(xcb_translate_coordinates_reply(connection_, place.origin, nullptr));
        if (geometry && origin) {
            place.entry->area = {origin->dst_x, origin->dst_y, geometry->width, geometry->height};
        } else {
            place.entry->fullscreen = false;  // gone meanwhile
        }
    }

    const auto find = [&listed](xcb_window_t window) -> const Listed* {
        for (const Listed& entry : listed) {
            if (entry.window == window) return &entry;
        }
        return nullptr;
    };
    // A dialog of a full-screen window (or of one of its dialogs) goes with it.
    const auto ownedByFullscreen = [&find](const Listed& entry) {
        const Listed* owner = find(entry.owner);
        // The depth limit also ends a loop of windows that own each other.
        for (int depth = 0; owner && depth < kOwnerDepth; ++depth) {
            if (owner->shown && owner->fullscreen) return true;
            owner = find(owner->owner);
        }
        return false;
    };

    const EmblemPlace emblem = emblem_();
    const Listed* listedEmblem = find(emblem.window);
    // When the emblem's window is not listed or not viewable, the hidden-emblem rule applies
    // below.
    const bool emblemShown = listedEmblem && listedEmblem->shown;
    inFront_.clear();
    bool ordinaryAbove = false;
    // The walk runs from the top down. Example with the emblem hidden and the list F full-screen,
    // D dialog of F, O ordinary: O sets ordinaryAbove, D is skipped as owned by F, so F is not
    // added and the answer is false.
    for (auto it = listed.rbegin(); it != listed.rend(); ++it) {
        if (emblemShown && it->window == emblem.window) break;  // the rest is beneath it
        if (!it->shown) continue;
        if (it->fullscreen) {
            // While the emblem is shown, every shown full-screen window above it counts, whatever
            // ordinary windows lie in between.
            if (emblemShown || !ordinaryAbove) inFront_.push_back(it->area);
        } else if (!ownedByFullscreen(*it)) {
            ordinaryAbove = true;
        }
    }
    // Sends the event selections Follow queued, since they wait for no reply.
    xcb_flush(connection_);
    EmblemMoved();
}

void X11FullscreenWatch::EmblemMoved() {
    if (!connection_) return;
    const PhysicalPoint centre = emblem_().centre;
    // With no area in front, the answer is false.
    changed_(std::any_of(inFront_.begin(), inFront_.end(), [&centre](const PhysicalRect& area) {
        return CoversEmblem(area, centre);
    }));
}

void X11FullscreenWatch::Follow(const std::vector<xcb_window_t>& listed) {
    for (auto it = followed_.begin(); it != followed_.end();) {
        if (std::find(listed.begin(), listed.end(), it->first) != listed.end()) {
            ++it;
            continue;
        }
        const auto [window, added] = *it;
        it = followed_.erase(it);
        // When nothing was added, there is nothing to take back.
        if (added == 0) continue;
        // The mask is read again because Qt may have changed its own selections since then. Only
        // our bits are removed.
        const auto events = ourEvents(connection_, window);
        if (events) selectEvents(connection_, window, *events & ~added);
    }
    // All attribute requests go out before the first reply is read, so the new windows cost one
    // round trip.
    std::vector<std::pair<xcb_window_t, xcb_get_window_attributes_cookie_t>> fresh;
    for (xcb_window_t window : listed) {
        if (!followed_.count(window))
            fresh.emplace_back(window, xcb_get_window_attributes(connection_, window));
    }
    for (const auto& [window, cookie] : fresh) {
        auto reply = own(xcb_get_window_attributes_reply(connection_, cookie, nullptr));
        if (!reply) continue;  // gone already; the list will say so
        // Example: Qt already selects structure events on its own window, so only PROPERTY_CHANGE
        // is added and recorded.
        const std::uint32_t added = kListedEvents & ~reply->your_event_mask;
        if (added != 0) selectEvents(connection_, window, reply->your_event_mask | added);
        followed_[window] = added;
    }
}

bool X11FullscreenWatch::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) {
    // Only XCB events are handled; any other event type is passed on untouched.
    if (eventType != "xcb_generic_event_t") return false;
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    const auto isFollowed = [this](xcb_window_t window) { return followed_.count(window) > 0; };
    // The high bit marks events sent by a client with SendEvent. Clearing it handles them like
    // events from the server.
    switch (event->response_type & 0x7F) {
        case XCB_PROPERTY_NOTIFY: {
            const auto* notify = reinterpret_cast<const xcb_property_notify_event_t*>(event);
            if (notify->window == root_) {
                // A new stacking list or a switch of desktop changes which windows are listed or
                // viewable.
                if (notify->atom == stackingAtom_ || notify->atom == currentDesktopAtom_) Update();
            } else if (isFollowed(notify->window) &&
                       (notify->atom == stateAtom_ || notify->atom == desktopAtom_ ||
                        notify->atom == XCB_ATOM_WM_TRANSIENT_FOR)) {
                Update();
            }
            break;
        }
        case XCB_CONFIGURE_NOTIFY: {
            // Only the geometry of a full-screen window counts; moves of others are many.
            const auto* notify = reinterpret_cast<const xcb_configure_notify_event_t*>(event);
            // A linear search is enough here, because the list holds only the shown full-screen
            // windows.
            if (std::find(fullscreen_.begin(), fullscreen_.end(), notify->window) !=
                fullscreen_.end())
                Update();
            break;
        }
        case XCB_MAP_NOTIFY: {
            const auto* notify = reinterpret_cast<const xcb_map_notify_event_t*>(event);
            if (isFollowed(notify->window)) Update();
            break;
        }
        case XCB_UNMAP_NOTIFY: {
            const auto* notify = reinterpret_cast<const xcb_unmap_notify_event_t*>(event);
            if (isFollowed(notify->window)) Update();
            break;
        }
        case XCB_DESTROY_NOTIFY: {
            const auto* notify = reinterpret_cast<const xcb_destroy_notify_event_t*>(event);
            if (isFollowed(notify->window)) {
                // Removed first, so that Update's Follow does not try to restore the mask of a
                // destroyed window.
                followed_.erase(notify->window);  // its selections went with it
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
