#include "shell/bexel_app.h"

#include <QPainter>

#include "painter/bexel_painter.h"

namespace bexel {

BexelApp::BexelApp(Preferences prefs, AppServices services, QWidget* parent)
    : QWidget(parent), prefs_(std::move(prefs)), services_(std::move(services)) {
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAccessibleName(QStringLiteral("Bexel"));
}

BexelApp::~BexelApp() = default;

void BexelApp::setContent(QWidget* content) {
    delete content_;
    content_ = content;
    setAttribute(Qt::WA_TransparentForMouseEvents, content == nullptr);
    if (content_) {
        content_->setParent(this);
        content_->setGeometry(rect());
        content_->show();
    }
    update();
}

void BexelApp::resizeEvent(QResizeEvent*) {
    if (content_) content_->setGeometry(rect());
}

void BexelApp::paintEvent(QPaintEvent*) {
    if (content_) return;
    static const std::vector<Burst> noBursts;
    EmblemLook look;
    look.theme = prefs_.theme;
    look.size = prefs_.size;
    look.paused = prefs_.paused;
    look.reducedMotion = prefs_.reducedMotion;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    BexelPainter(0.0, noBursts, look).paint(painter, size());
}

}  // namespace bexel
