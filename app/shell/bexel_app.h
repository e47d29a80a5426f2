#pragma once

#include <QWidget>

#include "prefs/preferences.h"

namespace bexel {

// The root component: the window's content for the life of the program. Owns the one Preferences
// record, which the main state and the settings screen read and change in place.
//
// Until the main state takes over the content, it shows the idle emblem, still, with no pointer
// input of its own.
class BexelApp : public QWidget {
    Q_OBJECT

  public:
    explicit BexelApp(Preferences prefs, QWidget* parent = nullptr);
    ~BexelApp() override;

    Preferences& prefs() { return prefs_; }
    const Preferences& prefs() const { return prefs_; }

    // Replaces what the window shows; the root takes ownership. nullptr goes back to the idle
    // emblem.
    void setContent(QWidget* content);
    QWidget* content() const { return content_; }

  protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

  private:
    Preferences prefs_;
    QWidget* content_ = nullptr;
};

}  // namespace bexel
