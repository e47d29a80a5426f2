#pragma once

#include "prefs/preference_store.h"
#include "protocol/model/pin.h"

#include <optional>
#include <string>

namespace bexel {

inline constexpr double kMinSize = 72;
inline constexpr double kMaxSize = 140;
inline constexpr double kDefaultSize = 104;

// The program's one settings record. Fields are public: the shell and the settings screen change
// them in place and call `save`.
struct Preferences {
    PreferenceStore* store = nullptr;  // where `save` writes; outlives the record
    std::string device;                // this installation's id
    std::string group;                 // group code, or "" for no group
    std::string endpoint;              // relay URL
    std::string theme = "ruby";
    double size = kDefaultSize;
    bool locked = false;
    bool paused = false;
    bool reducedMotion = false;
    std::optional<double> x;  // window position, once it was moved
    std::optional<double> y;
    bool quietFullscreen = true;  // the emblem steps aside while a full-screen window is in front
    // The key the endpoint's relay is trusted by when its chain does not verify. It belongs to the
    // endpoint: whoever changes the endpoint sets it too (nothing for a relay without one).
    std::optional<Pin> pin;

    // Reads every key and repairs what is invalid. Writes back only a device id it had to make
    // and the migration of the former endpoint; a failure of that write is not fatal.
    static Preferences load(PreferenceStore& store);

    // Writes every field but the device id; a missing x or y leaves the stored one. Keys added
    // after the first release come last, so that older files read as before. False when the store
    // could not write.
    bool save() const;
};

}  // namespace bexel
