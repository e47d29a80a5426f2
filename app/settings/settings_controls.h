#pragma once

#include <QAbstractButton>
#include <QLabel>
#include <QLayout>
#include <QList>
#include <QString>
#include <QTimer>
#include <QWidget>

#include <string>

namespace bexel {

// The screen's palette: a light theme from the seed colour 0xFFB52B54.
namespace settings_colors {
inline constexpr QRgb kBackground = 0xFFFFF9F7;
inline constexpr QRgb kPrimary = 0xFFB52B54;
inline constexpr QRgb kOnPrimary = 0xFFFFFFFF;
inline constexpr QRgb kPrimaryContainer = 0xFFFFD9E0;
inline constexpr QRgb kOnPrimaryContainer = 0xFF3F0018;
inline constexpr QRgb kText = 0xFF22191B;
inline constexpr QRgb kMuted = 0xFF806C73;
inline constexpr QRgb kOutline = 0xFF847376;
inline constexpr QRgb kOutlineVariant = 0xFFD6C2C5;
inline constexpr QRgb kSurfaceVariant = 0xFFF3DDE1;
inline constexpr QRgb kError = 0xFFBA1A1A;
inline constexpr QRgb kInverseSurface = 0xFF382E30;
inline constexpr QRgb kInverseText = 0xFFFDEDEF;
}  // namespace settings_colors

// An on/off switch: a rounded track with a round thumb that slides to the right when on.
class SwitchControl : public QAbstractButton {
    Q_OBJECT

  public:
    explicit SwitchControl(QWidget* parent = nullptr);
    QSize sizeHint() const override { return {52, 32}; }

  protected:
    void paintEvent(QPaintEvent*) override;
};

// A choice chip: a pill-shaped outlined button, filled with a check mark when selected.
class ChoiceChip : public QAbstractButton {
    Q_OBJECT

  public:
    explicit ChoiceChip(const QString& text, QWidget* parent = nullptr);
    QSize sizeHint() const override;

  protected:
    void paintEvent(QPaintEvent*) override;
};

// Items side by side in their order, wrapping onto a new line where the width runs out, like words.
class FlowLayout : public QLayout {
  public:
    explicit FlowLayout(QWidget* parent = nullptr, int spacing = 8);
    ~FlowLayout() override;

    void addItem(QLayoutItem* item) override { items_.append(item); }
    int count() const override { return int(items_.size()); }
    QLayoutItem* itemAt(int index) const override { return items_.value(index); }
    QLayoutItem* takeAt(int index) override;
    Qt::Orientations expandingDirections() const override { return {}; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSize() const override;
    void setGeometry(const QRect& rect) override;

  private:
    // Lays the items out in `rect` (placing them when asked) and returns the height used.
    int arrange(const QRect& rect, bool place) const;

    QList<QLayoutItem*> items_;
};

// The emblem preview of the header, in the chosen theme.
class PreviewBox : public QWidget {
    Q_OBJECT

  public:
    explicit PreviewBox(QWidget* parent = nullptr);
    void setTheme(const std::string& theme);
    const std::string& theme() const { return theme_; }
    QSize sizeHint() const override { return {42, 42}; }

  protected:
    void paintEvent(QPaintEvent*) override;

  private:
    std::string theme_ = "ruby";
};

// A transient message at the bottom of its parent, gone after a while.
class BottomMessage : public QLabel {
    Q_OBJECT

  public:
    explicit BottomMessage(QWidget* parent);
    void showFor(const QString& text, std::chrono::milliseconds duration);
    const QTimer& timer() const { return timer_; }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void place();
    QTimer timer_;
};

}  // namespace bexel
