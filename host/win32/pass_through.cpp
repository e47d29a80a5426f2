/*
 * Turns the mode and pointer position into the emblem window's extended styles, and picks how soon
 * they are checked again.
 */
#include "pass_through.h"

#include "common/emblem_square.h"

namespace bexel {

LONG_PTR PassThroughStyles(LONG_PTR styles, bool settingsMode, double emblemSize, double scale,
                           const PointerState& pointer) {
    if (settingsMode) return styles & ~kPassThroughStyles;

    styles |= WS_EX_NOACTIVATE | WS_EX_TOOLWINDOW;
    // The client point is in physical pixels and the hit square in logical ones: at scale 1.5,
    // client (150,150) tests (100,100).
    const bool overEmblem =
        InHitSquare(pointer.client.x / scale, pointer.client.y / scale, emblemSize);
    if (overEmblem || pointer.heldWithCapture) {
        return styles & ~WS_EX_TRANSPARENT;
    }
    return styles | WS_EX_TRANSPARENT;
}

UINT PassThroughPeriodMs(POINT client, SIZE clientSize, double scale) {
    // At scale 1.5 the margin is 150 physical pixels; with a 300-pixel-wide client, x = -150 is
    // near and x = 450 is far.
    const double margin = kNearMargin * scale;
    const bool nearWindow = client.x >= -margin && client.x < clientSize.cx + margin &&
                            client.y >= -margin && client.y < clientSize.cy + margin;
    return nearWindow ? kNearPeriodMs : kFarPeriodMs;
}

}  // namespace bexel
