/*
 * Builds the settings screen from a Preferences record and its ports: sync status, auto-start
 * control and the close, quit and saved callbacks. The constructor copies every editable
 * preference into members and builds the header, the scrolling form, a fixed message line and the
 * bottom row; widgets then edit only those copies. The screen then asks the host for the
 * auto-start state without waiting. Save does one of two things. If the group field holds an
 * invite link, the link fills the form. Otherwise save checks both fields, writes auto-start,
 * copies the members into the record and awaits onSaved. The saving_ flag disables the exit and
 * save buttons meanwhile. An error in error_ takes the message line ahead of the shell's notice.
 */
#include "settings/settings_view.h"

#include "protocol/model/ids.h"
#include "protocol/model/invite.h"
#include "settings/settings_checks.h"
#include "settings/settings_controls.h"

#include <QApplication>
#include <QClipboard>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QSlider>
#include <QStyle>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

#include <chrono>
#include <cmath>

namespace bexel {
namespace {

using namespace std::chrono_literals;

// How long the copy confirmations stay at the bottom of the screen.
constexpr auto kMessageDuration = 4s;
// Slider position n means size kMinSize + 4n. With 17 steps the slider spans 72 to 72 + 4·17 =
// 140, exactly kMinSize to kMaxSize.
constexpr int kSizeStep = 4;
constexpr int kSizeSteps = 17;

// name is the stored theme key; label is marked for translation here and translated with tr when
// the chip is made.
struct ThemeChoice {
    const char* name;
    const char* label;
};
//: The emblem's colour themes.
constexpr ThemeChoice kThemes[] = {{"ruby", QT_TRANSLATE_NOOP("bexel::SettingsView", "Рубин")},
                                   {"rose", QT_TRANSLATE_NOOP("bexel::SettingsView", "Роза")},
                                   {"gold", QT_TRANSLATE_NOOP("bexel::SettingsView", "Золото")}};

// The object names set on widgets below select these rules. bexel--SettingsView is how Qt style
// sheets write the namespaced class. The invalid property rule takes effect only because showCheck
// re-polishes the field after setting that property.
const char* const kStyleSheet = R"(
bexel--SettingsView { background: #FFF9F7; }
QWidget { color: #22191B; font-size: 14px; }
QScrollArea, QScrollArea > QWidget > QWidget#form { background: transparent; border: none; }
QLabel#title { font-size: 22px; font-weight: 700; }
QLabel#subtitle, QLabel#statusLine, QLabel#note, QLabel#secondLine, QLabel#fieldLabel,
QLabel#sizeValue, QLabel#inviteLine { color: #806C73; }
QLabel#statusLine, QLabel#note, QLabel#secondLine, QLabel#fieldLabel { font-size: 12px; }
QLabel#heading { font-size: 17px; font-weight: 600; }
QLabel#fieldMessage, QLabel#messageLine { color: #BA1A1A; font-size: 12px; }
QLineEdit {
    background: transparent; border: 1px solid #847376; border-radius: 4px;
    padding: 7px 10px; selection-background-color: #FFD9E0; selection-color: #3F0018;
}
QLineEdit:focus { border: 2px solid #B52B54; padding: 6px 9px; }
QLineEdit[invalid="true"] { border: 2px solid #BA1A1A; padding: 6px 9px; }
QPushButton {
    border: none; border-radius: 18px; padding: 9px 16px; min-height: 18px; font-weight: 600;
    background: transparent; color: #B52B54;
}
QPushButton:hover { background: rgba(181, 43, 84, 0.08); }
QPushButton:pressed { background: rgba(181, 43, 84, 0.14); }
QPushButton:disabled { color: rgba(34, 25, 27, 0.38); background: transparent; }
QPushButton#saveButton { background: #B52B54; color: #FFFFFF; padding: 9px 24px; }
QPushButton#saveButton:hover { background: #A32149; }
QPushButton#saveButton:disabled { background: rgba(34, 25, 27, 0.12); color: rgba(34, 25, 27, 0.38); }
QToolButton#closeButton {
    border: none; border-radius: 20px; min-width: 40px; min-height: 40px; font-size: 18px;
    color: #524346; background: transparent;
}
QToolButton#closeButton:hover { background: rgba(34, 25, 27, 0.08); }
QToolButton#closeButton:disabled { color: rgba(34, 25, 27, 0.38); }
QToolButton#serverToggle {
    border: none; padding: 6px 0; font-size: 15px; font-weight: 600; background: transparent;
}
QWidget#bottomRow { background: #FFF9F7; border-top: 1px solid #F3DDE1; }
QLabel#bottomMessage {
    background: #382E30; color: #FDEDEF; border-radius: 4px; padding: 12px 16px;
}
QScrollBar:vertical { width: 10px; background: transparent; margin: 2px; }
QScrollBar::handle:vertical { background: #D6C2C5; border-radius: 3px; min-height: 32px; }
QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0; }
QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { background: transparent; }
QSlider::groove:horizontal { height: 4px; background: #F3DDE1; border-radius: 2px; }
QSlider::sub-page:horizontal { background: #B52B54; border-radius: 2px; }
QSlider::handle:horizontal {
    background: #B52B54; width: 20px; height: 20px; margin: -8px 0; border-radius: 10px;
}
)";

// The role becomes the object name, which the style sheet keys on. Labels wrap by default.
QLabel* label(const QString& text, const char* role, QWidget* parent = nullptr) {
    auto* result = new QLabel(text, parent);
    result->setObjectName(role);
    result->setWordWrap(true);
    return result;
}

// The field property names the field the message belongs to. The message stays hidden until a
// check fails.
QLabel* fieldMessage(const char* name) {
    auto* message = label(QString(), "fieldMessage");
    message->setProperty("field", name);
    message->hide();
    return message;
}

// Shows the check's message below its field, or hides it.
void showCheck(QLineEdit* field, QLabel* message, const std::optional<QString>& text) {
    message->setText(text.value_or(QString()));
    message->setVisible(text.has_value());
    field->setProperty("invalid", text.has_value());
    // Qt does not re-apply property selectors when a dynamic property changes. Without unpolish
    // and polish, the error border would not appear or clear.
    field->style()->unpolish(field);
    field->style()->polish(field);
}

QLineEdit* textField(const char* name, const QString& text) {
    auto* field = new QLineEdit(text);
    field->setObjectName(name);
    // No autocorrection or suggestions for codes and addresses.
    field->setInputMethodHints(Qt::ImhNoAutoUppercase | Qt::ImhNoPredictiveText |
                               Qt::ImhSensitiveData);
    return field;
}

}  // namespace

SettingsView::SettingsView(SettingsInputs inputs, QWidget* parent)
    : QWidget(parent), inputs_(std::move(inputs)) {
    // Every editable value is copied here, so Cancel or Close leaves the record untouched. Only a
    // save writes the copies back.
    const Preferences& prefs = *inputs_.prefs;
    theme_ = prefs.theme;
    size_ = prefs.size;
    reducedMotion_ = prefs.reducedMotion;
    quietFullscreen_ = prefs.quietFullscreen;
    locked_ = prefs.locked;
    paused_ = prefs.paused;
    // pin_ is kept together with the endpoint it belongs to. Save keeps the pin only while the
    // endpoint field still equals pinEndpoint_.
    pin_ = prefs.pin;
    pinEndpoint_ = prefs.endpoint;

    setObjectName("settingsView");
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(kStyleSheet);

    auto* scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The form is built before the header. Its chip handlers use preview_, which the header
    // creates, but those handlers run only on a click after construction.
    scroll->setWidget(buildForm());

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(buildHeader());
    layout->addWidget(scroll, 1);
    // Errors and the no-tray notice stay in sight wherever the form is scrolled.
    messageLine_ = label(QString(), "messageLine");
    messageLine_->setContentsMargins(20, 6, 20, 6);
    layout->addWidget(messageLine_);
    layout->addWidget(buildBottomRow());

    // The message is parented to this view because it places itself over its parent and follows
    // the parent's resizes.
    bottomMessage_ = new BottomMessage(this);
    // These calls come after every builder, because they use the status line, the message line and
    // the four buttons that the builders create.
    refreshStatus();
    showMessageLine();
    showSaving();

    // The coroutine runs until its first await and returns, so the screen appears before the host
    // answers.
    readAutoStart();
}

SettingsView::~SettingsView() = default;

QWidget* SettingsView::buildHeader() {
    auto* header = new QWidget;
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(20, 16, 12, 8);
    row->setSpacing(12);

    preview_ = new PreviewBox;
    preview_->setObjectName("preview");
    preview_->setTheme(theme_);
    row->addWidget(preview_);

    auto* titles = new QVBoxLayout;
    titles->setSpacing(0);
    titles->addWidget(label("Bexel", "title"));
    titles->addWidget(
        label(tr("Маленький знак: я рядом", "the subtitle under the name Bexel"), "subtitle"));
    row->addLayout(titles, 1);

    closeButton_ = new QToolButton;
    closeButton_->setObjectName("closeButton");
    closeButton_->setText("✕");
    closeButton_->setToolTip(tr("Закрыть настройки"));
    closeButton_->setCursor(Qt::PointingHandCursor);
    // Closing discards unsaved edits, because the record changed only in save.
    connect(closeButton_, &QToolButton::clicked, this, [this] { inputs_.onClose(); });
    row->addWidget(closeButton_, 0, Qt::AlignTop);
    return header;
}

QWidget* SettingsView::buildForm() {
    auto* form = new QWidget;
    form->setObjectName("form");
    auto* column = new QVBoxLayout(form);
    column->setContentsMargins(20, 4, 20, 20);
    column->setSpacing(8);

    statusLine_ = label(QString(), "statusLine");
    column->addWidget(statusLine_);
    column->addSpacing(8);
    column->addWidget(
        label(tr("Ближе, даже на расстоянии", "the heading of the group section"), "heading"));
    column->addWidget(label(tr("Вставьте одинаковый код группы на ваших компьютерах. Нажмите на "
                               "сердце — и его увидят остальные."),
                            "paragraph"));
    column->addSpacing(4);

    // The group code.
    column->addWidget(label(tr("GUID группы", "the label of the group code field"), "fieldLabel"));
    groupField_ = textField("groupField", QString::fromStdString(inputs_.prefs->group));
    groupField_->setPlaceholderText(tr("Создайте группу или вставьте код"));
    column->addWidget(groupField_);
    groupMessage_ = fieldMessage("group");
    column->addWidget(groupMessage_);
    inviteLine_ = label(QString(), "inviteLine");
    inviteLine_->hide();
    column->addWidget(inviteLine_);
    // Once the user edits the group, the line no longer says what saving will do.
    connect(groupField_, &QLineEdit::textEdited, inviteLine_, &QWidget::hide);

    // Four buttons are wider than a narrow screen: they wrap, as the theme chips do.
    auto* groupButtonRow = new QWidget;
    groupButtonRow->setObjectName("groupButtons");
    auto* groupButtons = new FlowLayout(groupButtonRow, 4);
    const auto addGroupButton = [&](const char* name, const QString& text, auto action) {
        auto* button = new QPushButton(text);
        button->setObjectName(name);
        button->setCursor(Qt::PointingHandCursor);
        connect(button, &QPushButton::clicked, this, action);
        groupButtons->addWidget(button);
    };
    addGroupButton("createGroup", tr("Создать группу", "a button: makes a new group code"),
                   [this] { groupField_->setText(QString::fromStdString(newId())); });
    addGroupButton("copyGroup", tr("Копировать", "a button: copies the group code"),
                   [this] { copyGroup(); });
    addGroupButton("inviteGroup",
                   tr("Пригласить", "a button: copies an invite link that joins this group"),
                   [this] { copyInvite(); });
    addGroupButton("clearGroup",
                   tr("Отключить", "a button: empties the group code field, leaving the group"),
                   [this] { groupField_->clear(); });
    column->addWidget(groupButtonRow);
    column->addWidget(
        label(tr("Код открывает доступ к группе. Делитесь им только со своими."), "note"));
    column->addSpacing(12);

    // The emblem's look.
    column->addWidget(
        label(tr("Ваше сердце", "the heading of the emblem's look: theme and size"), "heading"));
    auto* chipRow = new QWidget;
    chipRow->setObjectName("themeChips");
    auto* chips = new FlowLayout(chipRow);
    for (const ThemeChoice& choice : kThemes) {
        auto* chip = new ChoiceChip(tr(choice.label));
        chip->setObjectName(QString("chip-") + choice.name);
        // Theme names are distinct, so at most one chip starts checked. An unknown stored theme
        // leaves all of them unchecked.
        chip->setChecked(theme_ == choice.name);
        connect(chip, &ChoiceChip::clicked, this, [this, chip, name = std::string(choice.name)] {
            chip->setChecked(true);  // choosing the selected chip again keeps it
            theme_ = name;
            preview_->setTheme(theme_);
        });
        chips->addWidget(chip);
    }
    column->addWidget(chipRow);

    auto* sizeRow = new QHBoxLayout;
    sizeRow->addWidget(label(tr("Размер", "the emblem's size"), "sizeLabel"));
    sizeSlider_ = new QSlider(Qt::Horizontal);
    sizeSlider_->setObjectName("sizeSlider");
    sizeSlider_->setRange(0, kSizeSteps);
    sizeSlider_->setPageStep(1);
    // A stored size is rounded to the nearest step. For 106, (106 − 72) / 4 = 8.5 rounds to step
    // 9, while the value label still reads 106.
    sizeSlider_->setValue(int(std::lround((size_ - kMinSize) / kSizeStep)));
    sizeSlider_->setAccessibleName(tr("Размер", "the emblem's size"));
    sizeSlider_->setCursor(Qt::PointingHandCursor);
    // Connected after the first position: a stored size between two steps stays as it is until
    // the slider is moved.
    connect(sizeSlider_, &QSlider::valueChanged, this, [this](int step) {
        // For example, step 8 gives 72 + 32 = 104, the default size.
        size_ = kMinSize + kSizeStep * step;
        showSizeValue();
    });
    sizeRow->addWidget(sizeSlider_, 1);
    sizeValue_ = label(QString(), "sizeValue");
    sizeValue_->setWordWrap(false);
    sizeValue_->setMinimumWidth(32);
    sizeValue_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    sizeRow->addWidget(sizeValue_);
    column->addLayout(sizeRow);
    showSizeValue();

    const auto addSwitch = [&](const char* name, const QString& title, const QString& secondLine,
                               bool& value) {
        auto* row = new QHBoxLayout;
        auto* texts = new QVBoxLayout;
        texts->setSpacing(0);
        texts->addWidget(label(title, "switchTitle"));
        if (!secondLine.isEmpty()) texts->addWidget(label(secondLine, "secondLine"));
        row->addLayout(texts, 1);
        auto* control = new SwitchControl;
        control->setObjectName(name);
        control->setAccessibleName(title);
        control->setChecked(value);
        // Each switch writes straight into the view member it was given, and the view outlives its
        // child controls.
        connect(control, &SwitchControl::toggled, this, [&value](bool on) { value = on; });
        row->addWidget(control, 0, Qt::AlignVCenter);
        column->addLayout(row);
        return control;
    };
    addSwitch("lockedSwitch", tr("Закрепить положение", "a switch: the emblem cannot be dragged"),
              {}, locked_);
    addSwitch("reducedMotionSwitch", tr("Спокойная анимация", "a switch"),
              tr("Без дрожания и летящих частиц", "under the switch Спокойная анимация"),
              reducedMotion_);
    addSwitch("quietFullscreenSwitch", tr("Не показывать поверх полноэкранных окон", "a switch"),
              {}, quietFullscreen_);
    addSwitch("pausedSwitch", tr("Пауза", "a switch: beats are neither sent nor played"), {},
              paused_);
    autoStartSwitch_ = addSwitch("autoStartSwitch", tr("Запускать при входе в систему", "a switch"),
                                 {}, autoStart_);
    // While the switch is disabled, autoStartKnown_ stays false, and save does not send the
    // auto-start value to the host.
    autoStartSwitch_->setEnabled(false);  // until the host has answered

    // The relay endpoint, tucked away.
    serverToggle_ = new QToolButton;
    serverToggle_->setObjectName("serverToggle");
    serverToggle_->setText(tr("Сервер", "opens the section with the relay's address"));
    serverToggle_->setCheckable(true);
    serverToggle_->setArrowType(Qt::RightArrow);
    serverToggle_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    serverToggle_->setCursor(Qt::PointingHandCursor);
    column->addWidget(serverToggle_);
    serverSection_ = new QWidget;
    serverSection_->setObjectName("serverSection");
    auto* server = new QVBoxLayout(serverSection_);
    server->setContentsMargins(0, 0, 0, 0);
    server->setSpacing(4);
    server->addWidget(
        label(tr("Защищённый WebSocket", "the label of the relay address field"), "fieldLabel"));
    endpointField_ = textField("endpointField", QString::fromStdString(inputs_.prefs->endpoint));
    server->addWidget(endpointField_);
    // Editing the server address also means the invite line no longer describes what saving will
    // do.
    connect(endpointField_, &QLineEdit::textEdited, inviteLine_, &QWidget::hide);
    endpointMessage_ = fieldMessage("endpoint");
    server->addWidget(endpointMessage_);
    // The section starts collapsed. checkFields and offerInvite open it through the toggle when it
    // must be seen.
    serverSection_->hide();
    column->addWidget(serverSection_);
    connect(serverToggle_, &QToolButton::toggled, this, [this](bool open) {
        serverToggle_->setArrowType(open ? Qt::DownArrow : Qt::RightArrow);
        serverSection_->setVisible(open);
    });

    column->addStretch(1);
    return form;
}

QWidget* SettingsView::buildBottomRow() {
    auto* bottom = new QWidget;
    bottom->setObjectName("bottomRow");
    bottom->setAttribute(Qt::WA_StyledBackground);
    auto* row = new QHBoxLayout(bottom);
    row->setContentsMargins(12, 10, 16, 12);
    const auto button = [&](const char* name, const QString& text) {
        auto* result = new QPushButton(text);
        result->setObjectName(name);
        result->setCursor(Qt::PointingHandCursor);
        row->addWidget(result);
        return result;
    };
    quitButton_ = button("quitButton", tr("Выйти", "a button: ends the program"));
    row->addStretch(1);
    cancelButton_ = button("cancelButton", tr("Отмена"));
    saveButton_ = button("saveButton", tr("Сохранить", "a button"));
    // Being the default button, Save is pressed by Enter.
    saveButton_->setDefault(true);
    connect(quitButton_, &QPushButton::clicked, this, [this] { inputs_.onQuit(); });
    connect(cancelButton_, &QPushButton::clicked, this, [this] { inputs_.onClose(); });
    connect(saveButton_, &QPushButton::clicked, this, [this] { save(); });
    return bottom;
}

QCoro::Task<> SettingsView::readAutoStart() {
    // If the view is deleted during the await, the QPointer becomes null, and no member is touched
    // afterwards.
    QPointer<SettingsView> self(this);
    const std::optional<bool> answer = co_await inputs_.autoStart->autoStart();
    if (!self) co_return;  // the screen is gone; the answer changes nothing
    if (answer) {
        autoStart_ = *answer;
        autoStartKnown_ = true;
        autoStartSwitch_->setChecked(*answer);
        autoStartSwitch_->setEnabled(true);
    } else {
        // On failure the switch stays disabled and autoStartKnown_ stays false, so the screen
        // never writes a value it could not read.
        error_ = tr(kAutoStartReadError);
        showMessageLine();
    }
}

void SettingsView::refreshStatus() {
    // The relay client's status comes in the source language, marked for translation where it
    // is made.
    QString line = QCoreApplication::translate("SyncStatus", inputs_.sync->status().c_str());
    if (inputs_.sync->joined()) {
        // %n with the peer count lets the translation pick the plural form.
        line += tr(" · других устройств: %n",
                   "after the status: the number of the group's other devices online",
                   inputs_.sync->peers());
    }
    statusLine_->setText(line);
}

// A new notice replaces the old one. It shows only while there is no error.
void SettingsView::setNotice(std::optional<std::string> notice) {
    inputs_.notice = std::move(notice);
    showMessageLine();
}

void SettingsView::showMessageLine() {
    // An error takes the line ahead of the notice. With neither, the line is hidden.
    std::optional<QString> text = error_;
    if (!text && inputs_.notice) text = QString::fromStdString(*inputs_.notice);
    messageLine_->setText(text.value_or(QString()));
    messageLine_->setVisible(text.has_value());
}

void SettingsView::showSaving() {
    for (QWidget* control :
         {static_cast<QWidget*>(closeButton_), static_cast<QWidget*>(quitButton_),
          static_cast<QWidget*>(cancelButton_), static_cast<QWidget*>(saveButton_)}) {
        // While saving, close, quit, cancel and save are disabled, so the screen can be neither
        // left nor saved twice during the awaits.
        control->setEnabled(!saving_);
    }
    saveButton_->setText(saving_ ? tr("Сохраняем…") : tr("Сохранить", "a button"));
}

void SettingsView::showSizeValue() {
    sizeValue_->setText(QString::number(std::lround(size_)));
}

void SettingsView::copyGroup() {
    const QString code = groupField_->text().trimmed();  // as typed, not lower-cased
    // An empty field copies nothing and shows no confirmation.
    if (code.isEmpty()) return;
    QGuiApplication::clipboard()->setText(code);
    bottomMessage_->showFor(tr(kCopiedMessage), kMessageDuration);
}

// The link of the saved group, not of what the fields hold now: only a saved group is one that
// its members' apps can join.
void SettingsView::copyInvite() {
    const Preferences& prefs = *inputs_.prefs;
    // With no saved group there is no link to copy, and no confirmation appears.
    if (prefs.group.empty()) return;
    QGuiApplication::clipboard()->setText(
        QString::fromStdString(makeInvite({prefs.group, prefs.endpoint, prefs.pin})));
    bottomMessage_->showFor(tr(kInviteCopiedMessage), kMessageDuration);
}

void SettingsView::offerInvite(const std::string& link) {
    const auto parsed = parseInvite(link);
    // Any parse result other than an Invite counts as a broken link.
    const auto* invite = std::get_if<Invite>(&parsed);
    if (!invite) {
        error_ = tr(kBrokenInviteMessage);
        showMessageLine();
        return;
    }
    groupField_->setText(QString::fromStdString(invite->group));
    endpointField_->setText(QString::fromStdString(invite->relay));
    // Old check messages are cleared, because the invite's values replace what was checked.
    showCheck(groupField_, groupMessage_, std::nullopt);
    showCheck(endpointField_, endpointMessage_, std::nullopt);
    // The pin and its endpoint are set together. Save keeps this pin only if the server field
    // still holds the invite's relay.
    pin_ = invite->pin;
    pinEndpoint_ = invite->relay;
    // The server section opens so the address that was filled in is visible.
    serverToggle_->setChecked(true);
    // Only the broken-link error is cleared; any other error, such as a failed save, stays shown.
    if (error_ == tr(kBrokenInviteMessage)) error_.reset();
    showMessageLine();

    QString line =
        tr("Присоединиться к группе на %1", "what saving an invite link will do; %1: the server")
            .arg(QUrl(QString::fromStdString(invite->relay)).host());
    if (pin_) {
        // Enough of the key to compare with what the relay's owner printed.
        line += tr(" · ключ %1…", "after the server's name; %1: the first characters of its key")
                    .arg(QString::fromStdString(pinText(*pin_).substr(7, 8)));
    }
    inviteLine_->setText(line);
    inviteLine_->show();
}

bool SettingsView::checkFields() {
    const auto groupCheck = checkGroup(groupField_->text());
    showCheck(groupField_, groupMessage_, groupCheck);
    // The server field is checked also while its section is collapsed, which then opens to show
    // why: an invalid address would otherwise be stored unseen.
    const auto endpointCheck = checkEndpoint(endpointField_->text());
    showCheck(endpointField_, endpointMessage_, endpointCheck);
    if (endpointCheck) serverToggle_->setChecked(true);
    // Both checks run before the result is returned, so both messages can show at once.
    return !groupCheck && !endpointCheck;
}

QCoro::Task<> SettingsView::save() {
    // A second click during a save is ignored, on top of the save button being disabled.
    if (saving_) co_return;
    // A pasted link is taken as if it had come from the desktop: it fills the screen, and the
    // next "Сохранить" stores what it filled in.
    const QString typed = groupField_->text().trimmed();
    // A link in the group field is not checked as a group code. It fills the form instead, and
    // nothing is stored until the next save.
    if (looksLikeInvite(typed.toStdString())) {
        offerInvite(typed.toStdString());
        co_return;
    }
    if (!checkFields()) co_return;
    saving_ = true;
    error_.reset();
    showMessageLine();
    showSaving();

    // The screen may be removed at any await below (a successful save closes it), so what the
    // flow needs afterwards is held here.
    QPointer<SettingsView> self(this);
    // These are copied before any await because inputs_ goes away with the view.
    AutoStartControl* autoStart = inputs_.autoStart;
    const auto onSaved = inputs_.onSaved;
    bool saved = false;
    try {
        bool autoStartWritten = true;
        // Auto-start is written first. If the host refuses it, the record is left unchanged and
        // the save error is shown.
        if (autoStartKnown_) autoStartWritten = co_await autoStart->setAutoStart(autoStart_);
        // self is tested again after the await: once the view is gone, the record is not changed.
        if (autoStartWritten && self) {
            Preferences& prefs = *inputs_.prefs;
            prefs.group = normalizedGroup(groupField_->text()).toStdString();
            const std::string endpoint = endpointField_->text().trimmed().toStdString();
            // Suppose an invite set relay A with a pin and the field now reads B. The pin is
            // dropped, and B is stored without one.
            prefs.pin = endpoint == pinEndpoint_ ? pin_ : std::nullopt;
            prefs.endpoint = endpoint;
            prefs.theme = theme_;
            prefs.size = size_;
            prefs.reducedMotion = reducedMotion_;
            prefs.locked = locked_;
            prefs.paused = paused_;
            prefs.quietFullscreen = quietFullscreen_;
            // onSaved is expected to persist the record. A success can close the screen, and with
            // it this view.
            saved = co_await onSaved();
        }
    } catch (...) {
        // An exception from either await counts as a failed save.
        saved = false;
    }
    // After a success, saving_ stays set and the buttons stay disabled while the screen closes. A
    // deleted view is not touched at all.
    if (saved || !self) co_return;
    error_ = tr(kSaveError);
    // After a failure, the record already holds the edited values, so the message and the buttons
    // return for another try.
    saving_ = false;
    showMessageLine();
    showSaving();
}

}  // namespace bexel
