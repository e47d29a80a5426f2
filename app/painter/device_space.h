#pragma once

#include <QPainter>
#include <QTransform>

namespace bexel {

// From device pixels to the canvas's coordinates once its world transform is reset: what lies
// between the two is the widget's offset and the pixel ratio.
inline QTransform fromDevice(const QPainter& canvas) {
    return (canvas.worldTransform().inverted() * canvas.deviceTransform()).inverted();
}

}  // namespace bexel
