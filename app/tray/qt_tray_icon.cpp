#include "tray/qt_tray_icon.h"

#include <QAction>
#include <QCursor>
#include <QDir>
#include <QEvent>
#include <QIcon>
#include <QMenu>
#include <QSystemTrayIcon>

#include <cstdio>

namespace bexel {
namespace {

QString toQString(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// Menus differ in layout when an item was added, removed, retyped or rekeyed; otherwise the
// existing actions can be updated in place, which keeps an open menu steady.
bool sameLayout(const std::vector<MenuItem>& a, const std::vector<MenuItem>& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (a[i].key != b[i].key || a[i].type != b[i].type) return false;
    }
    return true;
}

void applyItem(QAction& action, const MenuItem& item) {
    action.setText(toQString(item.label));
    action.setEnabled(item.enabled);
    action.setCheckable(item.type == MenuItemType::checkbox);
    if (item.type == MenuItemType::checkbox) action.setChecked(item.checked);
}

}  // namespace

QtTrayIcon::QtTrayIcon(QString assetsRoot, QObject* parent)
    : QObject(parent), assetsRoot_(std::move(assetsRoot)), menu_(std::make_unique<QMenu>()) {
    icon_ = new QSystemTrayIcon(this);
    connect(icon_, &QSystemTrayIcon::activated, this,
            [this](QSystemTrayIcon::ActivationReason reason) {
                // Trigger is a left press, Context a right one; double clicks and middle
                // presses are not part of the menu's way in.
                if (reason != QSystemTrayIcon::Trigger && reason != QSystemTrayIcon::Context)
                    return;
                if (listener_) listener_->trayPressed();
            });
    presence_ = TrayPresence::create();
    connect(presence_.get(), &TrayPresence::changed, this, &QtTrayIcon::trayPresenceChanged);
    // The GUI tests click the items where the menu draws them, as a person does; this says where.
    if (!qEnvironmentVariableIsEmpty("BEXEL_TEST_MENU_GEOMETRY")) menu_->installEventFilter(this);
}

bool QtTrayIcon::eventFilter(QObject* watched, QEvent* event) {
    if (watched == menu_.get() && event->type() == QEvent::Show) {
        // One line per opening: each keyed item's rectangle in global logical pixels.
        QString line = QStringLiteral("bexel: menu");
        const auto actions = menu_->actions();
        for (size_t i = 0; i < shown_.size() && i < size_t(actions.size()); ++i) {
            if (shown_[i].key.empty()) continue;
            const QRect r = menu_->actionGeometry(actions[qsizetype(i)])
                                .translated(menu_->geometry().topLeft());
            line += QStringLiteral(" %1=%2,%3,%4,%5")
                        .arg(QString::fromStdString(shown_[i].key))
                        .arg(r.x())
                        .arg(r.y())
                        .arg(r.width())
                        .arg(r.height());
        }
        std::fprintf(stderr, "%s\n", qPrintable(line));
        std::fflush(stderr);
    }
    return QObject::eventFilter(watched, event);
}

QtTrayIcon::~QtTrayIcon() {
    destroy();
}

bool QtTrayIcon::setIcon(std::string_view assetPath) {
    if (!icon_) return false;
    const QIcon icon(QDir(assetsRoot_).filePath(toQString(assetPath)));
    if (icon.availableSizes().isEmpty()) return false;
    icon_->setIcon(icon);
    icon_->setContextMenu(menu_.get());
    // Shown also while there is no tray: Qt then docks it in each XEmbed tray that announces
    // itself, and drops it when that tray goes. Nothing here docks it a second time. A tray that
    // is there already takes it as it is shown, and its announcement must not dock it again.
    const bool inTray = QSystemTrayIcon::isSystemTrayAvailable();
    if (inTray && !icon_->isVisible()) presence_->iconDockedNow();
    icon_->show();
    return inTray;
}

bool QtTrayIcon::setToolTip(std::string_view text) {
    if (!icon_) return false;
    icon_->setToolTip(toQString(text));
    return true;
}

bool QtTrayIcon::setMenu(const std::vector<MenuItem>& items) {
    if (!icon_) return false;
    if (sameLayout(items, shown_)) {
        const auto actions = menu_->actions();
        for (size_t i = 0; i < items.size(); ++i) applyItem(*actions[qsizetype(i)], items[i]);
        shown_ = items;
        return true;
    }
    menu_->clear();
    for (const MenuItem& item : items) {
        if (item.type == MenuItemType::separator) {
            menu_->addSeparator();
            continue;
        }
        QAction* action = menu_->addAction(QString());
        action->setObjectName(QString::fromStdString(item.key));
        applyItem(*action, item);
        connect(action, &QAction::triggered, this, [this, key = item.key] {
            if (listener_) listener_->trayItemChosen(key);
        });
    }
    shown_ = items;
    return true;
}

void QtTrayIcon::trayPresenceChanged(bool present) {
    if (!icon_) return;  // destroyed for good
    // A StatusNotifier host may hold the icon whatever becomes of the XEmbed tray.
    if (!present && QSystemTrayIcon::isSystemTrayAvailable()) return;
    if (listener_) listener_->trayAvailabilityChanged(present);
}

void QtTrayIcon::popUpMenu() {
    // On a right press Qt has already opened the menu itself.
    if (!icon_ || menu_->isVisible()) return;
    menu_->popup(QCursor::pos());
}

void QtTrayIcon::destroy() {
    if (!icon_) return;
    icon_->hide();
    delete icon_.data();
    menu_->close();
}

}  // namespace bexel
