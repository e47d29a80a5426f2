#pragma once

#include <QRect>

#include <optional>

namespace bexel {

// The displays' work areas (the screen minus panels and docks), in logical pixels.
class ScreenInfo {
  public:
    virtual ~ScreenInfo() = default;
    // The work area of the display that holds the mouse pointer, if one does.
    virtual std::optional<QRect> workAreaUnderPointer() const = 0;
    virtual QRect primaryWorkArea() const = 0;
};

// Where a window of `size` is centred: in the work area under the pointer, else the primary one.
// A window larger than that work area is made as large as it, never larger, so that none of it
// (a title, a button) lies off the screen.
QRect centredBounds(const ScreenInfo& screens, QSize size);

}  // namespace bexel
