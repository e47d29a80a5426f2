#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

namespace bexel::relay {

// Queues one line for stderr, prefixed with the UTC time; safe from any thread and never blocks
// on the sink: a writer thread writes the lines, and while it is behind by a thousand lines,
// new ones are dropped and counted.
void logLine(std::string_view text);

// Waits up to `timeout` for the queued lines to be written; false when they were not.
bool flushLog(std::chrono::milliseconds timeout);

// Lines dropped because the sink was behind.
std::uint64_t logLinesDropped();

// Turns per-connection lines off (they cost much under load tests).
void setQuiet(bool quiet);
bool quiet();

}  // namespace bexel::relay
