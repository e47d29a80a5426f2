#pragma once

#include <memory>

#include "engine/qt/engine_host.h"
#include "prefs/preference_store.h"

namespace bexel {

// The app's link to the engine that runs it, and the facilities the app registered with it.
// Set up by the plug-in registration entry before `main` runs; lives until the process ends.
class EngineBinding {
  public:
    static void attach(EngineHost* host);
    // The engine, for channels and the window; throws when the app was not started by one.
    static EngineHost& ensureInitialized();

    // The registered preference store; nullptr when its registration failed.
    static PreferenceStore* preferenceStore();
    static void setPreferenceStore(std::unique_ptr<PreferenceStore> store);
};

}  // namespace bexel
