#pragma once

#include <windows.h>

namespace bexel {

// The extended styles the desktop controller owns on the emblem window.
inline constexpr LONG_PTR kPassThroughStyles =
    WS_EX_TRANSPARENT | WS_EX_TOOLWINDOW | WS_EX_NOACTIVATE;

// Where the pointer is, as UpdatePassThrough sees it.
struct PointerState {
    POINT client;          // in the window's client coordinates, physical pixels
    bool heldWithCapture;  // left button down while some window holds the mouse capture
};

// The window's extended styles for the mode and pointer. Settings mode: an ordinary window with a
// taskbar button and an Alt-Tab entry (all three cleared, everything else kept). Emblem mode: never
// activated, no taskbar button, and click-through except over the emblem's hit square (edges
// inside) or while a press that began there is held. `scale` is the window's DPI / 96.
LONG_PTR PassThroughStyles(LONG_PTR styles, bool settingsMode, double emblemSize, double scale,
                           const PointerState& pointer);

// How often the styles are brought in line: often while the pointer is in the window or near it,
// seldom while it is far, since it has to cross the margin and the window's edge around the emblem
// before it can reach the emblem. `clientSize` is the window's, in physical pixels.
inline constexpr UINT kNearPeriodMs = 30;
inline constexpr UINT kFarPeriodMs = 250;
inline constexpr double kNearMargin = 100;  // logical pixels around the window
UINT PassThroughPeriodMs(POINT client, SIZE clientSize, double scale);

}  // namespace bexel
