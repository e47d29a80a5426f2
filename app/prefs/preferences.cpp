#include "prefs/preferences.h"

#include "protocol/model/endpoint.h"
#include "protocol/model/event.h"
#include "protocol/model/ids.h"

#include <algorithm>

namespace bexel {

Preferences Preferences::load(PreferenceStore& store) {
    Preferences prefs;
    prefs.store = &store;
    prefs.endpoint = kDefaultEndpoint;
    bool repaired = false;  // something to write back

    prefs.device = store.getString("device").value_or("");
    if (!isId(prefs.device)) {
        prefs.device = newId();
        store.setString("device", prefs.device);
        repaired = true;
    }

    const std::string group = store.getString("group").value_or("");
    if (isId(group)) prefs.group = group;

    const std::optional<std::string> endpoint = store.getString("endpoint");
    if (endpoint == kFormerEndpoint) {
        store.setString("endpoint", kDefaultEndpoint);
        repaired = true;
    } else if (endpoint && !validateEndpoint(*endpoint)) {
        prefs.endpoint = *endpoint;
        // The pin goes with the endpoint it was stored with, never with one put in its place.
        // Anything but a well-formed pin counts as none.
        prefs.pin = parsePin(store.getString("pin").value_or(""));
    }

    const std::string theme = store.getString("theme").value_or("ruby");
    if (isTheme(theme)) prefs.theme = theme;

    prefs.size = std::clamp(store.getDouble("size").value_or(kDefaultSize), kMinSize, kMaxSize);
    prefs.locked = store.getBool("locked").value_or(false);
    prefs.paused = store.getBool("paused").value_or(false);
    prefs.reducedMotion = store.getBool("reducedMotion").value_or(false);
    prefs.x = store.getDouble("x");
    prefs.y = store.getDouble("y");
    prefs.quietFullscreen = store.getBool("quietFullscreen").value_or(true);

    // Only a new device id and the endpoint's migration are written back. A store that cannot
    // write (a full disk, a read-only home) runs the program on what it read all the same; it
    // says so itself.
    if (repaired) store.flush();
    return prefs;
}

bool Preferences::save() const {
    store->setString("group", group);
    store->setString("endpoint", endpoint);
    store->setString("theme", theme);
    store->setDouble("size", size);
    store->setBool("locked", locked);
    store->setBool("paused", paused);
    store->setBool("reducedMotion", reducedMotion);
    if (x) store->setDouble("x", *x);
    if (y) store->setDouble("y", *y);
    store->setBool("quietFullscreen", quietFullscreen);
    store->setString("pin", pin ? pinText(*pin) : std::string());  // "": none
    return store->flush();
}

}  // namespace bexel
