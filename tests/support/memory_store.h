#pragma once

#include "prefs/preference_store.h"

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace bexel::testing {

// Keeps values in memory, typed as the real store keeps them, and records the keys written in
// order. Given a log, each flush adds "save" to it, or "save failed" while `failing` is set.
class MemoryStore : public PreferenceStore {
  public:
    using Value = std::variant<std::string, double, bool>;

    MemoryStore() = default;
    explicit MemoryStore(std::vector<std::string>& log) : log_(&log) {}

    std::optional<std::string> getString(std::string_view key) const override {
        return get<std::string>(key);
    }
    std::optional<double> getDouble(std::string_view key) const override {
        return get<double>(key);
    }
    std::optional<bool> getBool(std::string_view key) const override { return get<bool>(key); }
    void setString(std::string_view key, std::string_view value) override {
        put(key, std::string(value));
    }
    void setDouble(std::string_view key, double value) override { put(key, value); }
    void setBool(std::string_view key, bool value) override { put(key, value); }
    bool flush() override {
        if (log_) log_->push_back(failing ? "save failed" : "save");
        return !failing;
    }

    std::map<std::string, Value, std::less<>> values;
    std::vector<std::string> writes;  // keys, in the order written
    bool failing = false;

  private:
    template <typename T>
    std::optional<T> get(std::string_view key) const {
        const auto found = values.find(key);
        if (found == values.end() || !std::holds_alternative<T>(found->second)) return std::nullopt;
        return std::get<T>(found->second);
    }
    void put(std::string_view key, Value value) {
        values[std::string(key)] = std::move(value);
        writes.emplace_back(key);
    }

    std::vector<std::string>* log_ = nullptr;
};

}  // namespace bexel::testing
