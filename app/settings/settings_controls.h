#pragma once

#include <QAbstractButton>
#include <QLabel>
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
