#pragma once

#include <QColor>

namespace bexel {

// Effects the window can take. The numbers are those the app asks for.
enum class WindowEffectKind { None = 0, Transparent = 2 };

// Changes how the window's client area is drawn behind the app's content.
class WindowEffect {
  public:
    virtual ~WindowEffect() = default;
    // Transparent: only what the app paints is visible; the desktop shows through elsewhere.
    virtual void setEffect(WindowEffectKind effect, QColor colour, bool dark) = 0;
};

}  // namespace bexel
