/*
 * Looks up map entries by string_view, which the transparent std::less<> comparator allows without
 * building a string.
 */
#include "value.h"

namespace bexel {

const Value* Value::find(std::string_view key) const {
    const Map* map = get<Map>();
    if (!map) return nullptr;
    auto it = map->find(key);
    return it == map->end() ? nullptr : &it->second;
}

}  // namespace bexel
