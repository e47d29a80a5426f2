#include "prefs/preferences.h"

#include "protocol/model/endpoint.h"
#include "protocol/model/event.h"
#include "protocol/model/ids.h"

#include <algorithm>

namespace bexel {

std::optional<Preferences> Preferences::load(PreferenceStore& store) {
    Preferences prefs;
    prefs.store = &store;
    prefs.endpoint = kDefaultEndpoint;

    prefs.device = store.getString("device").value_or("");
    if (!isId(prefs.device)) prefs.device = newId();

    const std::string group = store.getString("group").value_or("");
    if (isId(group)) prefs.group = group;

    const std::optional<std::string> endpoint = store.getString("endpoint");
    if (endpoint == kFormerEndpoint) {
        store.setString("endpoint", kDefaultEndpoint);
        if (!store.flush()) return std::nullopt;
    } else if (endpoint && !validateEndpoint(*endpoint)) {
        prefs.endpoint = *endpoint;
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

    store.setString("device", prefs.device);
    if (!store.flush()) return std::nullopt;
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
    return store->flush();
}

}  // namespace bexel
