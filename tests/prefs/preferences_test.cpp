#include "prefs/preferences.h"

#include "memory_store.h"
#include "protocol/model/endpoint.h"
#include "protocol/model/ids.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace bexel {
namespace {

using testing::MemoryStore;

constexpr const char* kGroup = "0f8fad5b-d9cb-469f-a165-70867728950e";
constexpr const char* kDevice = "7c9e6679-7425-40de-944b-e07fc1f90ae7";
constexpr const char* kPin = "sha256/ungWv48Bz+pBQUDeXa4iI7ADYaOWF3qctBD/YfIAFa0=";

TEST(Preferences, EmptyStoreGivesDefaultsAndPersistsANewDevice) {
    MemoryStore store;
    const auto prefs = Preferences::load(store);
    EXPECT_TRUE(isId(prefs.device));
    EXPECT_EQ(store.getString("device"), prefs.device);
    EXPECT_EQ(store.writes, std::vector<std::string>{"device"});
    EXPECT_EQ(prefs.group, "");
    EXPECT_EQ(prefs.endpoint, kDefaultEndpoint);
    EXPECT_EQ(prefs.theme, "ruby");
    EXPECT_EQ(prefs.size, 104);
    EXPECT_FALSE(prefs.locked || prefs.paused || prefs.reducedMotion);
    EXPECT_FALSE(prefs.x || prefs.y);
    EXPECT_TRUE(prefs.quietFullscreen);

    // The id stays the same on the next start, which writes nothing.
    store.writes.clear();
    EXPECT_EQ(Preferences::load(store).device, prefs.device);
    EXPECT_TRUE(store.writes.empty());
}

TEST(Preferences, StoredValuesAreKeptWhenValid) {
    MemoryStore store;
    store.values = {{"device", kDevice},
                    {"group", kGroup},
                    {"endpoint", "wss://relay.example.org:8443/v1/ws"},
                    {"theme", "gold"},
                    {"size", 100.5},
                    {"locked", true},
                    {"paused", true},
                    {"reducedMotion", true},
                    {"x", -20.0},
                    {"y", 30.5},
                    {"quietFullscreen", false},
                    {"pin", std::string(kPin)}};
    const auto prefs = Preferences::load(store);
    EXPECT_EQ(prefs.device, kDevice);
    EXPECT_EQ(prefs.group, kGroup);
    EXPECT_EQ(prefs.endpoint, "wss://relay.example.org:8443/v1/ws");
    EXPECT_EQ(prefs.theme, "gold");
    EXPECT_EQ(prefs.size, 100.5);
    EXPECT_TRUE(prefs.locked && prefs.paused && prefs.reducedMotion);
    EXPECT_EQ(prefs.x, -20.0);
    EXPECT_EQ(prefs.y, 30.5);
    EXPECT_FALSE(prefs.quietFullscreen);
    EXPECT_EQ(prefs.pin, parsePin(kPin));
    EXPECT_TRUE(store.writes.empty()) << "a start with nothing to repair writes nothing";
}

TEST(Preferences, RepairsOnLoad) {
    struct Case {
        const char* what;
        std::string key;
        MemoryStore::Value stored;
        std::function<void(const Preferences&)> check;
    };
    const Case cases[] = {
        {"upper-case group", "group", std::string("0F8FAD5B-D9CB-469F-A165-70867728950E"),
         [](const Preferences& p) { EXPECT_EQ(p.group, ""); }},
        {"group with a line break", "group", std::string(kGroup) + "\n",
         [](const Preferences& p) { EXPECT_EQ(p.group, ""); }},
        {"theme in capitals", "theme", std::string("Ruby"),
         [](const Preferences& p) { EXPECT_EQ(p.theme, "ruby"); }},
        {"unknown theme", "theme", std::string("violet"),
         [](const Preferences& p) { EXPECT_EQ(p.theme, "ruby"); }},
        {"theme of another type", "theme", 5.0,
         [](const Preferences& p) { EXPECT_EQ(p.theme, "ruby"); }},
        {"size below range", "size", 10.0, [](const Preferences& p) { EXPECT_EQ(p.size, 72); }},
        {"size above range", "size", 500.0, [](const Preferences& p) { EXPECT_EQ(p.size, 140); }},
        {"size as text", "size", std::string("120"),
         [](const Preferences& p) { EXPECT_EQ(p.size, 104); }},
        {"flag as text", "locked", std::string("true"),
         [](const Preferences& p) { EXPECT_FALSE(p.locked); }},
        {"quiet flag as text", "quietFullscreen", std::string("false"),
         [](const Preferences& p) { EXPECT_TRUE(p.quietFullscreen); }},
        {"quiet flag as a number", "quietFullscreen", 0.0,
         [](const Preferences& p) { EXPECT_TRUE(p.quietFullscreen); }},
        {"pin of 31 bytes", "pin",
         std::string("sha256/ungWv48Bz+pBQUDeXa4iI7ADYaOWF3qctBD/YfIAFQ=="),
         [](const Preferences& p) { EXPECT_FALSE(p.pin); }},
        {"pin without its prefix", "pin", std::string(kPin).substr(7),
         [](const Preferences& p) { EXPECT_FALSE(p.pin); }},
        {"pin of another type", "pin", 1.0, [](const Preferences& p) { EXPECT_FALSE(p.pin); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MemoryStore store;
        store.values["endpoint"] = std::string("wss://relay.example.org/v1/ws");
        store.values[c.key] = c.stored;
        const auto prefs = Preferences::load(store);
        c.check(prefs);
        // Repairs other than the device id reach the store only with the next save.
        EXPECT_EQ(store.values.at(c.key), c.stored);
    }
}

TEST(Preferences, ReplacesAnInvalidDeviceAndWritesItBack) {
    MemoryStore store;
    store.values["device"] = std::string("7C9E6679-7425-40DE-944B-E07FC1F90AE7");
    const auto prefs = Preferences::load(store);
    EXPECT_TRUE(isId(prefs.device));
    EXPECT_EQ(store.getString("device"), prefs.device);
}

TEST(Preferences, MigratesTheFormerEndpointAndWritesItBack) {
    MemoryStore store;
    store.values["endpoint"] = std::string(kFormerEndpoint);
    const auto prefs = Preferences::load(store);
    EXPECT_EQ(prefs.endpoint, kDefaultEndpoint);
    EXPECT_EQ(store.getString("endpoint"), std::string(kDefaultEndpoint));
}

// A pin trusts one relay: it is never carried over to the endpoint put in place of its own.
TEST(Preferences, ThePinGoesWithItsEndpoint) {
    for (const char* stored : {"wss://relay.example.org/v1/ws", "ws://relay.example.org/v1/ws",
                               kFormerEndpoint.data()}) {
        SCOPED_TRACE(stored);
        MemoryStore store;
        store.values["endpoint"] = std::string(stored);
        store.values["pin"] = std::string(kPin);
        const auto prefs = Preferences::load(store);
        EXPECT_EQ(prefs.pin.has_value(), prefs.endpoint == stored);
    }
}

TEST(Preferences, RejectedEndpointFallsBackWithoutWriting) {
    for (const char* stored : {"wss://relay.example.org/v1/ws?x=1", "wss://relay.example.org/#",
                               "wss://me:pw@relay.example.org/", "ws://relay.example.org/",
                               " wss://relay.example.org/", "WSS://tarvic.net/bexel/v1/ws"}) {
        SCOPED_TRACE(stored);
        MemoryStore store;
        store.values["endpoint"] = std::string(stored);
        const auto prefs = Preferences::load(store);
        const bool accepted = !validateEndpoint(stored);
        EXPECT_EQ(prefs.endpoint, accepted ? std::string(stored) : std::string(kDefaultEndpoint));
        EXPECT_EQ(store.getString("endpoint"), stored);  // the old text stays until a save
    }
}

// The keys of the first release come first, in their order, then the later ones.
TEST(Preferences, SaveWritesNineOrElevenKeysInOrderAndNeverTheDevice) {
    MemoryStore store;
    auto prefs = Preferences::load(store);
    store.writes.clear();
    prefs.quietFullscreen = false;
    ASSERT_TRUE(prefs.save());
    const std::vector<std::string> seven = {"group",  "endpoint", "theme",        "size",
                                            "locked", "paused",   "reducedMotion"};
    std::vector<std::string> nine = seven;
    nine.insert(nine.end(), {"quietFullscreen", "pin"});
    EXPECT_EQ(store.writes, nine);
    EXPECT_EQ(store.getBool("quietFullscreen"), false);
    EXPECT_EQ(store.getString("pin"), "");  // none

    prefs.pin = parsePin(kPin);
    ASSERT_TRUE(prefs.save());
    EXPECT_EQ(store.getString("pin"), kPin);
    EXPECT_EQ(Preferences::load(store).pin, prefs.pin);
    prefs.pin.reset();
    ASSERT_TRUE(prefs.save());
    EXPECT_FALSE(Preferences::load(store).pin);

    store.writes.clear();
    prefs.x = 12;
    prefs.y = 34;
    ASSERT_TRUE(prefs.save());
    std::vector<std::string> eleven = seven;
    eleven.insert(eleven.end(), {"x", "y", "quietFullscreen", "pin"});
    EXPECT_EQ(store.writes, eleven);

    // An absent position leaves the stored one.
    prefs.x.reset();
    prefs.y.reset();
    ASSERT_TRUE(prefs.save());
    EXPECT_EQ(store.getDouble("x"), 12);
}

// A home that cannot be written (read-only, full) must not keep the program from starting: it
// runs on what it read, also when the id it just made could not be stored.
TEST(Preferences, AStoreThatCannotWriteStillLoads) {
    std::vector<std::string> log;
    MemoryStore store(log);
    store.failing = true;
    store.values = {{"theme", "gold"}, {"endpoint", std::string(kFormerEndpoint)}};
    const auto prefs = Preferences::load(store);
    EXPECT_TRUE(isId(prefs.device));
    EXPECT_EQ(prefs.theme, "gold");
    EXPECT_EQ(prefs.endpoint, kDefaultEndpoint);
    EXPECT_EQ(log, (std::vector<std::string>{"save failed"})) << "one write for both repairs";
    EXPECT_FALSE(prefs.save());
}

}  // namespace
}  // namespace bexel
