#pragma once

#include <QAbstractNativeEventFilter>

#include <xcb/xcb.h>

#include <cstdint>
#include <functional>
#include <map>
#include <vector>

#include "common/emblem_square.h"

namespace bexel {

// Where the emblem is: its X window (the one the window manager lists) and its centre in
// root-window pixels.
struct EmblemPlace {
    xcb_window_t window = XCB_NONE;
    PhysicalPoint centre;
};

// Says whether a full-screen window is in front of the emblem: stacked above it, and over its
// centre, so on its monitor. The window manager's stacking order (`_NET_CLIENT_LIST_STACKING` on
// the root window) decides, not the focus: a film stays in front while its own dialog has the
// focus, or while the focus is on another monitor. While the emblem is hidden, and so not listed,
// it would come back at the top of its always-on-top layer: a full-screen window is then in front
// when no ordinary window is stacked above it (its own dialogs, and other full-screen windows with
// theirs, do not count). Follows the list, and each listed window's state, owner and geometry,
// through property and structure events; nothing runs while none of them changes.
class X11FullscreenWatch final : public QAbstractNativeEventFilter {
  public:
    // `emblem` says where the emblem is; `changed` hears every answer, the first one at once.
    // Without an X11 connection it stays silent.
    X11FullscreenWatch(std::function<EmblemPlace()> emblem, std::function<void(bool)> changed);
    ~X11FullscreenWatch() override;
    X11FullscreenWatch(const X11FullscreenWatch&) = delete;
    X11FullscreenWatch& operator=(const X11FullscreenWatch&) = delete;

    // Asks the X server again and answers.
    void Update();
    // Answers again for an emblem that moved, from the full-screen windows known to be in front:
    // moves come many times a second while the emblem is dragged, so they cost no round trip.
    void EmblemMoved();

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) override;

  private:
    struct Listed;
    // Listens to the windows of `listed`, and no longer to those that left it.
    void Follow(const std::vector<xcb_window_t>& listed);

    std::function<EmblemPlace()> emblem_;
    std::function<void(bool)> changed_;
    xcb_connection_t* connection_ = nullptr;
    xcb_window_t root_ = XCB_NONE;
    xcb_atom_t stackingAtom_ = XCB_NONE;
    xcb_atom_t currentDesktopAtom_ = XCB_NONE;
    xcb_atom_t desktopAtom_ = XCB_NONE;
    xcb_atom_t stateAtom_ = XCB_NONE;
    xcb_atom_t fullscreenAtom_ = XCB_NONE;
    xcb_atom_t hiddenAtom_ = XCB_NONE;
    // The listed windows we listen to, with the events we added to them, to take back later.
    std::map<xcb_window_t, std::uint32_t> followed_;
    std::vector<xcb_window_t> fullscreen_;  // listed full-screen windows, whose geometry matters
    std::vector<PhysicalRect> inFront_;     // the areas of those in front of the emblem
};

}  // namespace bexel
