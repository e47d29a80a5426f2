#pragma once

#include <cstdint>
#include <regex>
#include <string>
#include <string_view>

namespace bexel {

// A new version 4 UUID in lower-case canonical form, from the OS's secure random source.
std::string newId();

// "^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$": case-sensitive and
// single-line, so "$" matches only at the very end of the text (never before a trailing "\n").
const std::regex& uuidPattern();

// Whether the whole text is an identifier by uuidPattern.
bool isId(std::string_view text);

// A uniform integer from 0 to `max` inclusive, from the OS's secure random source.
std::uint32_t secureRandom(std::uint32_t max);

}  // namespace bexel
