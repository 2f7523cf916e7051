// The frame pace chosen with the tempo scroll bar, and the texts the window shows for
// it and for the frame count. No GUI: the window and the tests share them.
#pragma once

#include <cstdint>
#include <string>

#include "platform/rtl.h"
#include "steer/settings.h"

namespace orvalis {

// Frames per second at a tempo position; 0 where the frames run back to back.
inline int TempoRate(int position) {
    return kTempoSetting.Allows(position) && position < kTempoUnlimited ? kTempoRates[position] : 0;
}

// Milliseconds from one frame to the next at a tempo position; 0 where the frames run
// back to back. Every rate divides a second evenly.
inline int TempoIntervalMs(int position) {
    const int rate = TempoRate(position);
    return rate > 0 ? 1000 / rate : 0;
}

// The tempo's value label: "50 Bilder/s", or "unbegrenzt".
inline std::string TempoText(int position) {
    const int rate = TempoRate(position);
    return rate > 0 ? IntToStr(rate) + " Bilder/s" : std::string("unbegrenzt");
}

// The frame counter: the frames run since the world was built, and "(stabil)" while
// the window rests because no further frame could change anything.
inline std::string FrameCountText(std::uint64_t frames, bool resting) {
    std::string text = IntToStr(std::int64_t(frames));
    if (resting) text += " (stabil)";
    return text;
}

}  // namespace orvalis
