#include "i18n/text_probe.h"

#include <QAbstractButton>
#include <QAction>
#include <QCoreApplication>
#include <QEvent>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>

#include <cstdio>

namespace bexel {
namespace {

// In UTF-8 whatever the system's code page.
void printText(std::FILE* out, const QString& name, const QString& text) {
    if (name.isEmpty() || text.isEmpty()) return;
    std::fprintf(out, "bexel: text %s=%s\n", name.toUtf8().constData(), text.toUtf8().constData());
}

// Prints the texts of a window as it shows: see installTextProbe.
class TextProbe : public QObject {
  public:
    TextProbe(std::FILE* out, QObject* parent) : QObject(parent), out_(out) {}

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

    void print(QWidget& window) {
        QList<QWidget*> widgets = window.findChildren<QWidget*>();
        widgets.prepend(&window);
        for (QWidget* widget : widgets) {
            const QString name = widget->objectName();
            if (name.isEmpty()) continue;
            if (auto* label = qobject_cast<QLabel*>(widget)) printText(out_, name, label->text());
            if (auto* button = qobject_cast<QAbstractButton*>(widget))
                printText(out_, name, button->text());
            if (auto* field = qobject_cast<QLineEdit*>(widget))
                printText(out_, name + ".placeholder", field->placeholderText());
            printText(out_, name + ".toolTip", widget->toolTip());
            printText(out_, name + ".accessibleName", widget->accessibleName());
        }
        if (auto* menu = qobject_cast<QMenu*>(&window)) {
            for (QAction* action : menu->actions()) {
                // Qt's own menus (a text field's) name no items.
                const QString name = action->objectName();
                printText(out_, name.isEmpty() ? QStringLiteral("action") : name, action->text());
            }
        }
        std::fflush(out_);
    }

    std::FILE* out_;
};

}  // namespace

void installTextProbe() {
    const QString target = qEnvironmentVariable("BEXEL_TEST_TEXTS");
    if (target.isEmpty()) return;
    // A Windows program started from a terminal has no stderr there: it names a file instead.
    std::FILE* out = stderr;
    if (target != QLatin1String("1")) {
        // Binary: lines end in "\n" alone, also on Windows.
        out = std::fopen(QFile::encodeName(target).constData(), "ab");
        if (!out) {
            std::fprintf(stderr, "bexel: cannot write the texts to %s\n", qPrintable(target));
            return;
        }
    }
    QCoreApplication::instance()->installEventFilter(
        new TextProbe(out, QCoreApplication::instance()));
}

}  // namespace bexel
