#include "shell/bexel_app.h"

#include <QDir>
#include <QStackedLayout>

#include "shellflow/desktop_shell.h"
#include "state/emblem_view.h"
#include "state/frame_clock.h"
#include "state/sync_link.h"
#include "state/window_mover.h"

namespace bexel {

AppStateMakers realStateMakers() {
    return {QtFrameClock::factory(), syncClientLinks()};
}

BexelApp::BexelApp(Preferences prefs, AppServices services, AppStateMakers makers, QWidget* parent)
    : QWidget(parent),
      prefs_(std::move(prefs)),
      services_(std::move(services)),
      mover_(std::make_unique<QtWindowMover>(this)),
      sceneHost_(new QWidget(this)) {
    setAttribute(Qt::WA_TranslucentBackground);
    auto* layout = new QStackedLayout(sceneHost_);
    layout->setContentsMargins(0, 0, 0, 0);

    // The tray looks for "assets/tray.ico" below the folder that holds the assets folder.
    QDir assetsRoot(services_.assetsFolder);
    assetsRoot.cdUp();
    shell_ = std::make_unique<DesktopShell>(
        DesktopShellParts{prefs_, services_.windows, services_.bridge, *this, *sceneHost_,
                          assetsRoot.path(), services_.notices});
    state_ = std::make_unique<BexelAppState>(
        prefs_, AppStateParts{std::move(makers.makeFrameClock), std::move(makers.makeGroupLink),
                              shell_.get()});
    shell_->attachState(*state_);
    layout->addWidget(new EmblemView(*state_, *mover_, sceneHost_));
    state_->start();
}

BexelApp::~BexelApp() {
    state_->end();
    // The emblem view and the settings screen refer to the state and the shell: they go first.
    qDeleteAll(findChildren<QWidget*>(Qt::FindDirectChildrenOnly));
    state_.reset();
    shell_.reset();
}

void BexelApp::resizeEvent(QResizeEvent*) {
    sceneHost_->setGeometry(rect());
}

}  // namespace bexel
