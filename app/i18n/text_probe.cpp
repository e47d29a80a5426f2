#include "i18n/text_probe.h"

#include <QAbstractButton>
#include <QAction>
#include <QCoreApplication>
#include <QEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>

#include <cstdio>

namespace bexel {
namespace {

void printText(const QString& name, const QString& text) {
    if (name.isEmpty() || text.isEmpty()) return;
    std::fprintf(stderr, "bexel: text %s=%s\n", qPrintable(name), qPrintable(text));
}

// Prints the texts of a window as it shows: see installTextProbe.
class TextProbe : public QObject {
  public:
    using QObject::QObject;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        auto* widget = qobject_cast<QWidget*>(watched);
        if (event->type() == QEvent::Show && widget && isScreen(*widget)) print(*widget);
        return QObject::eventFilter(watched, event);
    }

  private:
    // A window (a menu), or a named widget in none that is named: a screen the program mounts in
    // its one window, as the settings screen.
    static bool isScreen(const QWidget& widget) {
        if (widget.isWindow()) return true;
        if (widget.objectName().isEmpty()) return false;
        for (const QWidget* above = widget.parentWidget(); above; above = above->parentWidget()) {
            if (!above->objectName().isEmpty()) return false;
        }
        return true;
    }

    static void print(QWidget& window) {
        QList<QWidget*> widgets = window.findChildren<QWidget*>();
        widgets.prepend(&window);
        for (QWidget* widget : widgets) {
            const QString name = widget->objectName();
            if (name.isEmpty()) continue;
            if (auto* label = qobject_cast<QLabel*>(widget)) printText(name, label->text());
            if (auto* button = qobject_cast<QAbstractButton*>(widget))
                printText(name, button->text());
            if (auto* field = qobject_cast<QLineEdit*>(widget))
                printText(name + ".placeholder", field->placeholderText());
            printText(name + ".toolTip", widget->toolTip());
            printText(name + ".accessibleName", widget->accessibleName());
        }
        if (auto* menu = qobject_cast<QMenu*>(&window)) {
            for (QAction* action : menu->actions()) {
                // Qt's own menus (a text field's) name no items.
                const QString name = action->objectName();
                printText(name.isEmpty() ? QStringLiteral("action") : name, action->text());
            }
        }
        std::fflush(stderr);
    }
};

}  // namespace

void installTextProbe() {
    if (qEnvironmentVariableIsEmpty("BEXEL_TEST_TEXTS")) return;
    QCoreApplication::instance()->installEventFilter(new TextProbe(QCoreApplication::instance()));
}

}  // namespace bexel
