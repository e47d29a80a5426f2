/*
 * Custom Qt widgets for the settings screen: a wrapping flow layout, a hand-painted on/off switch,
 * a checkable chip, a theme preview square and a timed message label. FlowLayout owns its items
 * and runs one routine, arrange, both to measure height for a width and to place items, so the two
 * always agree. The switch and chip draw everything themselves from the settings_colors palette.
 * Chips are auto-exclusive, so sibling chips in one parent act as a single choice. BottomMessage
 * filters its parent's resize events to stay placed above the bottom row, and a single-shot timer
 * hides it.
 */
#include "settings/settings_controls.h"

#include "painter/bexel_painter.h"

#include <QEvent>

#include <QPainter>
#include <QPainterPath>
#include <algorithm>

namespace bexel {

using namespace settings_colors;

namespace {

// Keeps the palette colour's RGB and replaces its alpha with the given fraction. For example,
// kPrimary at 0.38 gives the dimmed track of a disabled switch.
QColor withAlpha(QRgb rgb, double alpha) {
    QColor colour = QColor::fromRgba(rgb);
    colour.setAlphaF(float(alpha));
    return colour;
}

}  // namespace

FlowLayout::FlowLayout(QWidget* parent, int spacing) : QLayout(parent) {
    setSpacing(spacing);
    setContentsMargins(0, 0, 0, 0);
}

// The layout owns every item given to addItem. An item removed through takeAt passes to the caller
// and is not deleted here.
FlowLayout::~FlowLayout() {
    qDeleteAll(items_);
}

// An index outside the list returns null rather than failing, so callers can empty the layout by
// taking index 0 until nothing comes back.
QLayoutItem* FlowLayout::takeAt(int index) {
    return index >= 0 && index < items_.size() ? items_.takeAt(index) : nullptr;
}

// Measures by running the same arrangement without placing anything. The zero height of the
// rectangle does not matter, because arrange only moves downward from its top.
int FlowLayout::heightForWidth(int width) const {
    return arrange(QRect(0, 0, width, 0), false);
}

QSize FlowLayout::sizeHint() const {
    // All on one line.
    QSize line;
    for (const QLayoutItem* item : items_) {
        const QSize hint = item->sizeHint();
        line = {line.width() + (line.width() > 0 ? spacing() : 0) + hint.width(),
                std::max(line.height(), hint.height())};
    }
    const QMargins margins = contentsMargins();
    return line + QSize(margins.left() + margins.right(), margins.top() + margins.bottom());
}

QSize FlowLayout::minimumSize() const {
    // The widest item, each on a line of its own.
    QSize widest;
    // expandedTo takes the largest width and the largest height separately, so the result may
    // combine the dimensions of two different items.
    for (const QLayoutItem* item : items_) widest = widest.expandedTo(item->minimumSize());
    const QMargins margins = contentsMargins();
    return widest + QSize(margins.left() + margins.right(), margins.top() + margins.bottom());
}

void FlowLayout::setGeometry(const QRect& rect) {
    // The base class records the new geometry before the items are moved into it.
    QLayout::setGeometry(rect);
    arrange(rect, true);
}

int FlowLayout::arrange(const QRect& rect, bool place) const {
    const QRect area = rect.marginsRemoved(contentsMargins());
    int x = area.x();
    int y = area.y();
    int lineHeight = 0;
    for (QLayoutItem* item : items_) {
        const QSize hint = item->sizeHint();
        // The x > area.x() test keeps an item wider than the area at the start of its line instead
        // of opening an empty line before it. QRect::right is x + width − 1, hence the + 1. In an
        // area from 0 that is 200 wide, an item 60 wide at x 144 would end at 204, so it wraps.
        if (x > area.x() && x + hint.width() > area.right() + 1) {  // a new line
            x = area.x();
            y += lineHeight + spacing();
            lineHeight = 0;
        }
        if (place) item->setGeometry(QRect(QPoint(x, y), hint));
        x += hint.width() + spacing();
        lineHeight = std::max(lineHeight, hint.height());
    }
    const QMargins margins = contentsMargins();
    // The height is counted from the rectangle's top, so it includes the top margin through
    // area.y() and adds the bottom margin. An empty layout returns just the two margins.
    return y + lineHeight - rect.y() + margins.bottom();
}

SwitchControl::SwitchControl(QWidget* parent) : QAbstractButton(parent) {
    setCheckable(true);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
}

void SwitchControl::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The track has the fixed 52×32 of sizeHint and is centred vertically when the widget is
    // taller.
    const QRectF track = QRectF(0, 0, 52, 32).translated(0, (height() - 32) / 2.0);
    const bool on = isChecked();
    // A disabled switch draws its track and outline at 38% opacity.
    const double dim = isEnabled() ? 1.0 : 0.38;

    p.setPen(on ? Qt::NoPen : QPen(withAlpha(kOutline, dim), 2));
    p.setBrush(on ? withAlpha(kPrimary, dim) : withAlpha(kSurfaceVariant, dim));
    // The one-pixel inset keeps the 2-pixel outline inside the 52×32 track.
    p.drawRoundedRect(track.adjusted(1, 1, -1, -1), 15, 15);

    const double radius = on ? 12 : 8;
    // The thumb centre sits 16 pixels in from either end. It grows from radius 8 when off to
    // radius 12 when on.
    const QPointF centre(on ? track.right() - 16 : track.left() + 16, track.center().y());
    p.setPen(Qt::NoPen);
    // When on and disabled, the thumb keeps 80% opacity instead of the 38% used elsewhere, so it
    // stays visible against the dimmed track.
    p.setBrush(on ? withAlpha(kOnPrimary, isEnabled() ? 1.0 : 0.8) : withAlpha(kOutline, dim));
    p.drawEllipse(centre, radius, radius);
    if (hasFocus()) {
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(withAlpha(kPrimary, 0.5), 2));
        // The focus ring lies just outside the track, and its radius of 17 follows the track's
        // curve.
        p.drawRoundedRect(track.adjusted(-1, -1, 1, 1), 17, 17);
    }
}

ChoiceChip::ChoiceChip(const QString& text, QWidget* parent) : QAbstractButton(parent) {
    setText(text);
    setCheckable(true);
    // Checking one chip unchecks the other auto-exclusive chips that share its parent.
    setAutoExclusive(true);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
}

QSize ChoiceChip::sizeHint() const {
    const int textWidth = fontMetrics().horizontalAdvance(text());
    return {textWidth + 32 + 26, 32};  // padding, plus room for the check mark
}

void ChoiceChip::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The half-pixel inset puts the 1-pixel outline on pixel centres, so it is drawn crisp rather
    // than smeared over two pixels.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const bool selected = isChecked();
    p.setPen(
        selected
            ? Qt::NoPen
            : QPen(hasFocus() ? QColor::fromRgba(kPrimary) : QColor::fromRgba(kOutlineVariant), 1));
    p.setBrush(selected ? QColor::fromRgba(kPrimaryContainer) : QColor(Qt::transparent));
    p.drawRoundedRect(box, 8, 8);

    double textLeft = 16;
    if (selected) {
        // A check mark before the text, as selected filter chips show.
        QPainterPath check;
        // The check mark occupies the band from x 12 to 24, and the text then moves right to x 32.
        check.moveTo(12, box.center().y());
        check.lineTo(16, box.center().y() + 4);
        check.lineTo(24, box.center().y() - 4);
        p.setPen(QPen(QColor::fromRgba(kOnPrimaryContainer), 2, Qt::SolidLine, Qt::RoundCap,
                      Qt::RoundJoin));
        p.setBrush(Qt::NoBrush);
        p.drawPath(check);
        textLeft = 32;
    }
    p.setPen(QColor::fromRgba(selected ? kOnPrimaryContainer : kText));
    p.drawText(QRectF(textLeft, 0, width() - textLeft, height()), Qt::AlignVCenter, text());
}

PreviewBox::PreviewBox(QWidget* parent) : QWidget(parent) {
    setFixedSize(42, 42);
}

void PreviewBox::setTheme(const std::string& theme) {
    // Setting the same theme again does not repaint.
    if (theme == theme_) return;
    theme_ = theme;
    update();
}

void PreviewBox::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Painting is handed to Preview for the current theme at the box's own size.
    Preview(theme_).paint(p, QSizeF(size()));
}

BottomMessage::BottomMessage(QWidget* parent) : QLabel(parent) {
    setObjectName("bottomMessage");
    setWordWrap(true);
    setAlignment(Qt::AlignVCenter | Qt::AlignLeft);
    hide();
    // Because the timer is single-shot, each showFor restarts it, and a new message gets its full
    // duration.
    timer_.setSingleShot(true);
    connect(&timer_, &QTimer::timeout, this, &QWidget::hide);
    // Watching the parent's events lets the message re-place itself when the parent is resized.
    // The parent must therefore not be null.
    parent->installEventFilter(this);
}

void BottomMessage::showFor(const QString& text, std::chrono::milliseconds duration) {
    setText(text);
    place();
    show();
    raise();
    timer_.start(duration);
}

bool BottomMessage::eventFilter(QObject* watched, QEvent* event) {
    // Only a visible message is moved; a hidden one is placed anew by its next showFor.
    if (watched == parent() && event->type() == QEvent::Resize && isVisible()) place();
    return QLabel::eventFilter(watched, event);
}

void BottomMessage::place() {
    const QWidget* host = parentWidget();
    // The width is the parent's width less 32, at most 480. For a parent 400 wide this gives 368,
    // starting at x 16.
    const int width = std::min(host->width() - 32, 480);
    // For the word-wrapping label, heightForWidth gives the height of the wrapped text. Any result
    // of 0 or less falls back to 48, and the height is never below 48.
    const int height = heightForWidth(width) > 0 ? std::max(heightForWidth(width), 48) : 48;
    // Above the bottom row of buttons.
    setGeometry((host->width() - width) / 2, host->height() - height - 80, width, height);
}

}  // namespace bexel
