#pragma once

#include "tray/tray_menu.h"

#include <string>
#include <string_view>
#include <vector>

namespace bexel {

// Told about presses on the tray icon and choices in its menu.
class TrayListener {
  public:
    virtual ~TrayListener() = default;

    // A press of the left or the right button on the icon (releases are not reported).
    virtual void trayPressed() = 0;
    virtual void trayItemChosen(const std::string& key) = 0;
    // The desktop's tray appeared (or was replaced: the icon must be set up again) or went away
    // (the icon went with it).
    virtual void trayAvailabilityChanged(bool available) = 0;
};

// The system tray icon with its context menu. The set-up calls say whether they worked: with no
// tray on the desktop, `setIcon` fails. The tray can come later, go and come back; the listener
// hears of it.
class TrayIcon {
  public:
    virtual ~TrayIcon() = default;

    // One listener at a time; nullptr removes it.
    virtual void setListener(TrayListener* listener) = 0;

    // `assetPath` is relative to the app's packaged assets, e.g. kTrayIconAsset.
    virtual bool setIcon(std::string_view assetPath) = 0;
    virtual bool setToolTip(std::string_view text) = 0;
    // Replaces the context menu.
    virtual bool setMenu(const std::vector<MenuItem>& items) = 0;

    // Shows the context menu at the pointer without bringing the app to the front.
    virtual void popUpMenu() = 0;
    // Removes the icon for good.
    virtual void destroy() = 0;
};

}  // namespace bexel
