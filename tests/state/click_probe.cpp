// A plain window covering most of the screen, for the desktop tests: prints "ready" once shown and
// "press X Y" (global coordinates) for every mouse press that reaches it. It leaves a margin, as a
// window manager lifts an undecorated screen-sized window into the full-screen layer, above
// always-on-top windows. A right press opens a small dialog of its own, "Probe dialog", as a
// player opens its settings over a film.
#include <QApplication>
#include <QDialog>
#include <QMouseEvent>
#include <QScreen>
#include <QTimer>
#include <QWidget>

#include <cstdio>

namespace {

class ClickProbe final : public QWidget {
  protected:
    void mousePressEvent(QMouseEvent* event) override {
        const QPoint at = event->globalPosition().toPoint();
        std::printf("press %d %d\n", at.x(), at.y());
        std::fflush(stdout);
        if (event->button() == Qt::RightButton) {
            auto* dialog = new QDialog(this);  // transient for the probe
            dialog->setAttribute(Qt::WA_DeleteOnClose);
            dialog->setWindowTitle("Probe dialog");
            dialog->resize(300, 200);
            dialog->show();
        }
    }
};

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    ClickProbe probe;
    probe.setWindowFlag(Qt::FramelessWindowHint);
    probe.setStyleSheet("background: #4a6b8a");
    probe.setGeometry(QGuiApplication::primaryScreen()->geometry().adjusted(0, 0, -40, -40));
    probe.show();
    QTimer::singleShot(300, [] {
        std::printf("ready\n");
        std::fflush(stdout);
    });
    return app.exec();
}
