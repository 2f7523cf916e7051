// The frames a headless run can reach, and the measured ones among them counted
// without overflow.
#pragma once

#include <cstdint>

#include "steer/bounds.h"

namespace orvalis::tools {

// The most frames a run may have, and the longest measuring interval.
using ::orvalis::kFramesMax;

// The first multiple of every at or after first (1 <= first, every <= kFramesMax).
constexpr std::int64_t FirstMultipleFrom(std::int64_t first, std::int64_t every) {
    const std::int64_t rest = first % every;
    return rest == 0 ? first : first + (every - rest);
}

// The multiple of every after frame, or last + 1 once that would pass last.
constexpr std::int64_t NextMultiple(std::int64_t frame, std::int64_t every, std::int64_t last) {
    return last - frame < every ? last + 1 : frame + every;
}

}  // namespace orvalis::tools
