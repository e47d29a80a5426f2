#include "settings/settings_controls.h"

#include "painter/bexel_painter.h"

#include <QEvent>
#include <QPainter>
#include <QPainterPath>

namespace bexel {

using namespace settings_colors;

namespace {

QColor withAlpha(QRgb rgb, double alpha) {
    QColor colour = QColor::fromRgba(rgb);
    colour.setAlphaF(float(alpha));
    return colour;
}

}  // namespace

SwitchControl::SwitchControl(QWidget* parent) : QAbstractButton(parent) {
    setCheckable(true);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
}

void SwitchControl::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF track = QRectF(0, 0, 52, 32).translated(0, (height() - 32) / 2.0);
    const bool on = isChecked();
    const double dim = isEnabled() ? 1.0 : 0.38;

    p.setPen(on ? Qt::NoPen : QPen(withAlpha(kOutline, dim), 2));
    p.setBrush(on ? withAlpha(kPrimary, dim) : withAlpha(kSurfaceVariant, dim));
    p.drawRoundedRect(track.adjusted(1, 1, -1, -1), 15, 15);

    const double radius = on ? 12 : 8;
    const QPointF centre(on ? track.right() - 16 : track.left() + 16, track.center().y());
    p.setPen(Qt::NoPen);
    p.setBrush(on ? withAlpha(kOnPrimary, isEnabled() ? 1.0 : 0.8) : withAlpha(kOutline, dim));
    p.drawEllipse(centre, radius, radius);
    if (hasFocus()) {
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(withAlpha(kPrimary, 0.5), 2));
        p.drawRoundedRect(track.adjusted(-1, -1, 1, 1), 17, 17);
    }
}

ChoiceChip::ChoiceChip(const QString& text, QWidget* parent) : QAbstractButton(parent) {
    setText(text);
    setCheckable(true);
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
    if (theme == theme_) return;
    theme_ = theme;
    update();
}

void PreviewBox::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    Preview(theme_).paint(p, QSizeF(size()));
}

BottomMessage::BottomMessage(QWidget* parent) : QLabel(parent) {
    setObjectName("bottomMessage");
    setWordWrap(true);
    setAlignment(Qt::AlignVCenter | Qt::AlignLeft);
    hide();
    timer_.setSingleShot(true);
    connect(&timer_, &QTimer::timeout, this, &QWidget::hide);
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
    if (watched == parent() && event->type() == QEvent::Resize && isVisible()) place();
    return QLabel::eventFilter(watched, event);
}

void BottomMessage::place() {
    const QWidget* host = parentWidget();
    const int width = std::min(host->width() - 32, 480);
    const int height = heightForWidth(width) > 0 ? std::max(heightForWidth(width), 48) : 48;
    // Above the bottom row of buttons.
    setGeometry((host->width() - width) / 2, host->height() - height - 80, width, height);
}

}  // namespace bexel
