#pragma once

#include "prefs/preferences.h"
#include "settings/settings_ports.h"

#include <qcoro/qcorotask.h>
#include <QWidget>

#include <functional>
#include <optional>
#include <string>

class QLabel;
class QLineEdit;
class QPushButton;
class QSlider;
class QToolButton;

namespace bexel {

class BottomMessage;
class ChoiceChip;
class PreviewBox;
class SwitchControl;

// Messages in the source language; the screen shows them translated.
inline constexpr char kAutoStartReadError[] =
    QT_TRANSLATE_NOOP("bexel::SettingsView", "Не удалось прочитать настройку автозапуска.");
inline constexpr char kSaveError[] = QT_TRANSLATE_NOOP(
    "bexel::SettingsView",
    "Не удалось сохранить настройки. Проверьте разрешение автозапуска в системе.");
inline constexpr char kCopiedMessage[] =
    QT_TRANSLATE_NOOP("bexel::SettingsView", "Код скопирован. Передайте его близким.");
inline constexpr char kInviteCopiedMessage[] = QT_TRANSLATE_NOOP(
    "bexel::SettingsView", "Ссылка скопирована. Она открывает группу каждому, кто её получит.");
inline constexpr char kBrokenInviteMessage[] =
    QT_TRANSLATE_NOOP("bexel::SettingsView", "Ссылка-приглашение повреждена. Ничего не изменено.");

// What the owner hands the screen. Everything referenced outlives the screen.
struct SettingsInputs {
    Preferences* prefs = nullptr;  // read at creation, written by a save
    const SyncStatus* sync = nullptr;
    AutoStartControl* autoStart = nullptr;
    std::function<void()> onClose;
    std::function<QCoro::Task<bool>()> onSaved;  // false when storing or closing failed
    std::function<void()> onQuit;
    std::optional<std::string> notice;  // the owner's standing notice: the tray's absence
};

// The settings screen: edits a working copy of the preferences and, on "Сохранить", checks the
// two typed fields, sets launch at sign-in, copies the copy into the preferences and hands over to
// the owner, which stores them and closes the screen. Discarding the screen drops the edits.
class SettingsView : public QWidget {
    Q_OBJECT

  public:
    explicit SettingsView(SettingsInputs inputs, QWidget* parent = nullptr);
    ~SettingsView() override;

    // The save flow of "Сохранить". Completes when the screen is gone or the save failed.
    QCoro::Task<> save();

    // Rebuilds the status line; the owner calls it on every change of the relay client.
    void refreshStatus();
    // Replaces the owner's standing notice (the tray came or went while the screen shows).
    void setNotice(std::optional<std::string> notice);
    // Fills the fields from an invite link (group, relay, and the pin that goes with that relay),
    // opens "Сервер" and says what saving will do. Like any edit, it is stored only by
    // "Сохранить". A broken link says so and changes nothing.
    void offerInvite(const std::string& link);

    bool saving() const { return saving_; }
    const std::optional<QString>& error() const { return error_; }
    const std::string& theme() const { return theme_; }
    double size() const { return size_; }

  private:
    QCoro::Task<> readAutoStart();
    bool checkFields();
    void copyGroup();
    void copyInvite();
    void showMessageLine();
    void showSaving();
    void showSizeValue();
    QWidget* buildHeader();
    QWidget* buildForm();
    QWidget* buildBottomRow();

    SettingsInputs inputs_;

    // The working copy; the two typed texts live in their fields.
    std::string theme_;
    double size_ = 0;
    bool reducedMotion_ = false;
    bool quietFullscreen_ = true;
    bool locked_ = false;
    bool paused_ = false;
    bool autoStart_ = false;
    bool autoStartKnown_ = false;
    bool saving_ = false;
    std::optional<QString> error_;
    // The pin and the endpoint it belongs to: saved only while the server field holds that one.
    std::optional<Pin> pin_;
    std::string pinEndpoint_;

    PreviewBox* preview_ = nullptr;
    QToolButton* closeButton_ = nullptr;
    QLabel* statusLine_ = nullptr;
    QLineEdit* groupField_ = nullptr;
    QLabel* groupMessage_ = nullptr;
    QLabel* inviteLine_ = nullptr;
    QLabel* sizeValue_ = nullptr;
    QSlider* sizeSlider_ = nullptr;
    SwitchControl* autoStartSwitch_ = nullptr;
    QToolButton* serverToggle_ = nullptr;
    QWidget* serverSection_ = nullptr;
    QLineEdit* endpointField_ = nullptr;
    QLabel* endpointMessage_ = nullptr;
    QLabel* messageLine_ = nullptr;
    QPushButton* quitButton_ = nullptr;
    QPushButton* cancelButton_ = nullptr;
    QPushButton* saveButton_ = nullptr;
    BottomMessage* bottomMessage_ = nullptr;
};

}  // namespace bexel
