#pragma once

namespace bexel {

// The desktop shell's part in the main state's life: the tray icon and menu, the window events
// and the settings screen. The main state calls these at their places in its start and end orders
// and on pointer input; without a shell (tests, a tray-less build) the steps are simply left out.
class ShellSteps {
  public:
    virtual ~ShellSteps() = default;

    // Start, step 1: listen to the tray (icon presses, menu choices) and to the window manager
    // (close requests, ended moves).
    virtual void registerListeners() = 0;
    // Start, step 4: create the tray icon, tooltip and menu; not awaited.
    virtual void startTraySetup() = 0;

    // End, after the frame clock is gone: drop a pending position save, then stop listening.
    virtual void cancelMoveTimer() = 0;
    virtual void removeListeners() = 0;

    // The sync client's status, joined flag or peer count changed: rebuild the tray menu and the
    // settings screen's status line.
    virtual void syncStatusChanged() = 0;

    // A secondary click on the emblem.
    virtual void openSettings() = 0;
};

}  // namespace bexel
