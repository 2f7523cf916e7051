// The bounds of a run, the same in every front end: how many frames a run may
// have, how far apart its measured frames may lie, and how many runs go at once.
// A front end checks its arguments here and shows the message given back.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "steer/settings.h"

namespace orvalis {

// kFramesMax (steer/settings.h): the most frames a run may have, and the last frame
// number any world reaches.

// A whole-number bound: its lowest and highest value and what the highest is, in
// words, for the messages.
struct TCountBound {
    std::int64_t Min, Max;
    const char* MaxIs;

    constexpr bool Allows(std::int64_t v) const { return v >= Min && v <= Max; }
};

// Frames to run; the interval of measured (traced, recorded) frames; runs at once.
inline constexpr TCountBound kFramesBound{0, kFramesMax, "2^62, the most frames a run may have"};
inline constexpr TCountBound kEveryBound{1, kFramesMax, "2^62, the longest interval between measured frames"};
inline constexpr TCountBound kJobsBound{1, 1024, "the most runs at the same time"};

// "what: VALUE is out of range; allowed: a whole number from MIN to MAX (words)",
// value as the user wrote it.
inline std::string OutOfBound(std::string_view what, std::string_view value, const TCountBound& bound) {
    return std::string(what) + ": " + std::string(value) + " is out of range; allowed: a whole number from " +
           std::to_string(bound.Min) + " to " + std::to_string(bound.Max) + " (" + bound.MaxIs + ")";
}

// Empty where v is within the bound, else the message above.
inline std::string CountProblem(std::string_view what, std::int64_t v, const TCountBound& bound) {
    return bound.Allows(v) ? std::string() : OutOfBound(what, std::to_string(v), bound);
}

// Empty where frames more frames after whose frame start (both within kFramesMax;
// whose as "the state's") stay within the last frame number, else why not.
inline std::string FramesAfterProblem(std::string_view what, std::string_view whose, std::int64_t start,
                                      std::int64_t frames) {
    if (frames <= kFramesMax - start) return {};
    return std::string(what) + ": " + std::to_string(frames) + " frames after " + std::string(whose) + " frame " +
           std::to_string(start) + " go beyond the last frame number, " + std::to_string(kFramesMax) +
           " (2^62); allowed: at most " + std::to_string(kFramesMax - start) + " frames";
}

}  // namespace orvalis
