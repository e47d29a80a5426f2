#pragma once

#include <string>
#include <string_view>

namespace bexel::relay {

// Writes one line to stderr, prefixed with the UTC time; safe from any thread.
void logLine(std::string_view text);

// Turns per-connection lines off (they cost much under load tests).
void setQuiet(bool quiet);
bool quiet();

}  // namespace bexel::relay
