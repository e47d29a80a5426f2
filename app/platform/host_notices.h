#pragma once

#include <QObject>

#include "core/method_channel.h"

namespace bexel {

// What the host tells the app on its own, as calls on the desktop channel: for now only
// "fullscreen" with a boolean, whether a full-screen window is in front on the emblem's monitor.
// Keeps the latest word, since it can come before anyone listens.
class HostNotices : public QObject {
    Q_OBJECT

  public:
    // Answers the host's calls on `desktop` until destroyed; `desktop` outlives it.
    explicit HostNotices(MethodChannel& desktop, QObject* parent = nullptr);
    ~HostNotices() override;

    bool fullscreen() const { return fullscreen_; }

  signals:
    void fullscreenChanged(bool fullscreen);

  private:
    void handle(const MethodCall& call, MethodResult result);

    MethodChannel& desktop_;
    bool fullscreen_ = false;
};

}  // namespace bexel
