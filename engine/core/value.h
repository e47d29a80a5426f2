#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace bexel {

// One value of the standard codec: null, boolean, 32- or 64-bit integer, double, UTF-8 text,
// list or map with text keys. Integers of the two widths stay apart, as do integers and doubles.
class Value {
  public:
    using List = std::vector<Value>;
    using Map = std::map<std::string, Value, std::less<>>;

    enum class Type { Null, Bool, Int32, Int64, Double, String, List, Map };

    Value() = default;
    Value(std::nullptr_t) {}
    Value(bool b) : data_(b) {}
    Value(std::int32_t i) : data_(i) {}
    Value(std::int64_t i) : data_(i) {}
    Value(double d) : data_(d) {}
    Value(std::string s) : data_(std::move(s)) {}
    Value(std::string_view s) : data_(std::string(s)) {}
    // Without this a string literal would silently become a boolean.
    Value(const char* s) : data_(std::string(s)) {}
    Value(List l) : data_(std::move(l)) {}
    Value(Map m) : data_(std::move(m)) {}

    Type type() const { return static_cast<Type>(data_.index()); }
    bool isNull() const { return type() == Type::Null; }

    // The stored value when it has exactly type T, else nullptr.
    template <class T>
    const T* get() const {
        return std::get_if<T>(&data_);
    }

    // For maps: the value under `key`, or nullptr (also when this is not a map).
    const Value* find(std::string_view key) const;

    friend bool operator==(const Value&, const Value&) = default;

  private:
    std::variant<std::monostate, bool, std::int32_t, std::int64_t, double, std::string, List, Map>
        data_;
};

}  // namespace bexel
