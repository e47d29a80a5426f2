/*
 * Fits the relay's connection limit under the process's open-file limit. The soft limit is raised
 * as far as the hard limit allows, a reserve of descriptors is set aside, and the configured limit
 * is capped by what remains.
 */
#include "relay/open_files.h"

#include <sys/resource.h>

#include <algorithm>

namespace bexel::relay {

std::uint64_t raiseOpenFileLimit() {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return 0;
    if (limit.rlim_cur < limit.rlim_max) {
        rlimit raised = limit;
        raised.rlim_cur = limit.rlim_max;
        // An unlimited hard limit may still be refused (fs.nr_open); the old soft one stays.
        if (::setrlimit(RLIMIT_NOFILE, &raised) == 0) limit = raised;
    }
    // An unlimited soft limit is reported as UINT64_MAX. A getrlimit failure returns 0, which
    // connectionCap turns into a cap of 1.
    return limit.rlim_cur == RLIM_INFINITY ? UINT64_MAX : limit.rlim_cur;
}

std::size_t reservedDescriptors(unsigned threads) {
    return 32 + 4 * static_cast<std::size_t>(threads);
}

std::size_t connectionCap(std::uint64_t openFiles, unsigned threads, std::size_t configured) {
    const std::uint64_t reserve = reservedDescriptors(threads);
    // For example, 1024 files with 4 threads reserves 48 and leaves 976. When the reserve takes
    // everything, the room is 1, so the cap is never 0.
    const std::uint64_t room = openFiles > reserve ? openFiles - reserve : 1;
    return static_cast<std::size_t>(std::min<std::uint64_t>(configured, room));
}

}  // namespace bexel::relay
