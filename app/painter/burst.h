#pragma once

#include "protocol/model/event.h"

namespace bexel {

// One beat being animated.
struct Burst {
    BexelEvent event;
    double start = 0.0;  // animation-clock seconds when it was added
};

}  // namespace bexel
