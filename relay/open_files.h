#pragma once

#include <cstddef>
#include <cstdint>

namespace bexel::relay {

// Raises the soft limit on open files to the hard limit; the soft limit then in force.
std::uint64_t raiseOpenFileLimit();

// The descriptors kept back from connections: each thread's event and timer descriptors, the
// listeners, the certificate files on a reload, the log. Connections past the cap are closed at
// once, so the relay never runs out and can always accept (and refuse).
std::size_t reservedDescriptors(unsigned threads);

// The connection limit that fits under `openFiles`: the configured one, or less.
std::size_t connectionCap(std::uint64_t openFiles, unsigned threads, std::size_t configured);

}  // namespace bexel::relay
