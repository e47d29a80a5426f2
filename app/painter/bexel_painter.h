#pragma once

#include "painter/burst.h"

#include <QColor>
#include <QPainterPath>
#include <QPointF>
#include <QRectF>
#include <QRegion>
#include <QSizeF>

#include <array>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

class QPainter;

namespace bexel {

// The emblem outline in emblem units: origin at the emblem centre, y downward, one unit = the
// emblem size. A fresh path on every call.
QPainterPath bexelPath();

// Light, main and deep colour of a theme; every name other than "rose" and "gold" is ruby.
std::array<QColor, 3> bexelColors(std::string_view theme);

// The optional arguments of drawBexel, meant for designated initialisers:
// drawBexel(p, c, "rose", 20, {.opacity = 0.5, .polished = false}).
struct BexelStyle {
    double opacity = 1.0;  // alpha factor 0..1 for every colour drawn
    bool polished = true;  // adds the drop shadow, highlight, glint and rim
};

// Paints one emblem centred at `centre` (current painter coordinates), `size` pixels per emblem
// unit, in the layer order shadow, body, highlight, glint, rim. Leaves the painter's state as it
// found it.
void drawBexel(QPainter& canvas, QPointF centre, std::string_view theme, double size,
               BexelStyle style = {});

// What the main emblem looks like apart from the bursts.
struct EmblemLook {
    std::string theme = "ruby";
    double size = 104.0;         // logical pixels, 72 to 140
    bool paused = false;         // dimmed, no idle pulse
    bool reducedMotion = false;  // calm: no particles, no pulse, no shake
    bool hovered = false;        // pointer over the hit square: a little larger
};

// Paints the whole emblem window for one frame: the live bursts' particles, oldest burst first,
// then the main emblem on top. Immutable; keeps a reference to the burst list, which must outlive
// it and stay unchanged while it paints.
class BexelPainter {
  public:
    BexelPainter(double clock, const std::vector<Burst>& bursts, EmblemLook look);
    // The list is kept by reference: a temporary one would be gone before the paint.
    BexelPainter(double clock, std::vector<Burst>&& bursts, EmblemLook look) = delete;

    // Placement is absolute in window coordinates; the box size is ignored.
    void paint(QPainter& canvas, const QSizeF& box) const;

    // The part of the window this painter paints, in window pixels: it holds the bounding box of
    // every emblem (shadow blur included) and sparkle it draws, grown for anti-aliasing, clipped to
    // the window and aligned outward. A repaint of prev.paintedRegion() | next.paintedRegion()
    // refreshes everything that changed.
    QRegion paintedRegion() const;

    // The main emblem's size in pixels in this frame: its breath, swell and hover included.
    double mainEmblemSize() const;

    // A new painter always repaints.
    bool shouldRepaint(const BexelPainter&) const { return true; }

    // Whether a burst paints at this clock value: its age lies in [0, kBurstSeconds].
    static bool isLive(const Burst& burst, double clock);

  private:
    double clock_;
    const std::vector<Burst>& bursts_;
    EmblemLook look_;
};

// The farthest an edge of an emblem (its outline or its shadow's) lies from the emblem's centre,
// in emblem units: a change of the size by d pixels moves no drawn edge by more than d times this.
double emblemReach();

// The settings screen's small emblem: centred in the box, 0.8 x the box width in size.
class Preview {
  public:
    explicit Preview(std::string theme) : theme_(std::move(theme)) {}

    void paint(QPainter& canvas, const QSizeF& box) const;
    bool shouldRepaint(const Preview& old) const { return old.theme_ != theme_; }

    const std::string& theme() const { return theme_; }

  private:
    std::string theme_;
};

}  // namespace bexel
