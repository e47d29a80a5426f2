#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace bexel {

// A typed key-value store. Text, double and boolean values stay apart: a read of another type than
// the stored one gives nothing. Writes are applied in the order they are issued; `flush` makes
// every write so far durable and says whether that worked.
class PreferenceStore {
  public:
    virtual ~PreferenceStore() = default;

    virtual std::optional<std::string> getString(std::string_view key) const = 0;
    virtual std::optional<double> getDouble(std::string_view key) const = 0;
    virtual std::optional<bool> getBool(std::string_view key) const = 0;

    virtual void setString(std::string_view key, std::string_view value) = 0;
    virtual void setDouble(std::string_view key, double value) = 0;
    virtual void setBool(std::string_view key, bool value) = 0;

    virtual bool flush() = 0;
};

}  // namespace bexel
