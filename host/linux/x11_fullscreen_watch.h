#pragma once

#include <QAbstractNativeEventFilter>

#include <xcb/xcb.h>

#include <cstdint>
#include <functional>
#include <optional>

#include "common/emblem_square.h"

namespace bexel {

// Follows the window manager's `_NET_ACTIVE_WINDOW` on the root window and the active window's
// `_NET_WM_STATE` and geometry through property and structure events, and says whether the
// active window is full-screen over the emblem. Nothing runs while neither changes.
class X11FullscreenWatch final : public QAbstractNativeEventFilter {
  public:
    // `emblemCentre` gives the emblem's centre in root-window pixels; `changed` hears every
    // answer, the first one at once. Without an X11 connection it stays silent.
    X11FullscreenWatch(std::function<PhysicalPoint()> emblemCentre,
                       std::function<void(bool)> changed);
    ~X11FullscreenWatch() override;
    X11FullscreenWatch(const X11FullscreenWatch&) = delete;
    X11FullscreenWatch& operator=(const X11FullscreenWatch&) = delete;

    // Asks the X server again and answers.
    void Update();
    // Answers again for an emblem that moved, from what is known of the active window: moves
    // come many times a second while the emblem is dragged, so they cost no round trip.
    void EmblemMoved();

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) override;

  private:
    void Follow(xcb_window_t window);
    std::optional<PhysicalRect> ActiveFullscreenArea() const;

    std::function<PhysicalPoint()> emblemCentre_;
    std::function<void(bool)> changed_;
    xcb_connection_t* connection_ = nullptr;
    xcb_window_t root_ = XCB_NONE;
    xcb_atom_t activeAtom_ = XCB_NONE;
    xcb_atom_t stateAtom_ = XCB_NONE;
    xcb_atom_t fullscreenAtom_ = XCB_NONE;
    xcb_window_t active_ = XCB_NONE;
    std::uint32_t addedOnActive_ = 0;  // the events we selected on it, to take back when it goes
    std::optional<PhysicalRect> fullscreenArea_;  // the active window's, while it is full-screen
};

}  // namespace bexel
