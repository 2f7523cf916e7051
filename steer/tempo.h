// The frame pace chosen with the tempo scroll bar, and the texts the window shows for
// it and for the frame count. No GUI: the window and the tests share them.
#pragma once

#include <algorithm>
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

// The tempo's value label: "1 Bild/s", "50 Bilder/s", or "unbegrenzt".
inline std::string TempoText(int position) {
    const int rate = TempoRate(position);
    if (rate <= 0) return "unbegrenzt";
    return IntToStr(rate) + (rate == 1 ? " Bild/s" : " Bilder/s");
}

// Keeps a set tempo on average, whatever the timer that asks it: frame k after the start
// is due k / rate seconds after it (counted once the clock is within half a frame of
// that), and each tick of the timer runs the frames due by then, a few at a time, so
// that events are handled between them. A timer that fires late, or a process that
// waits for its turn on a busy machine, costs no frames. Only after a stall of more
// than a quarter of a second (a dialog, a window being dragged) are the missed frames
// let go, and the pace starts over from that moment rather than racing to catch up.
class TTempoPacer {
public:
    // The pace starts at nowNs (nanoseconds of a steady clock) at rate frames a second.
    void Start(int rate, std::int64_t nowNs) {
        rate_ = rate;
        origin_ = nowNs;
        run_ = 0;
    }
    int Rate() const { return rate_; }
    // The most frames one tick runs: enough to catch up at the highest rates, and never
    // more than two at a time at the slower ones.
    int MostPerTick() const { return rate_ >= 200 ? rate_ / 100 : 2; }
    // The most frames owed that are still made up.
    int MostOwed() const { return std::max(MostPerTick(), rate_ / 4); }
    // How many frames to run at nowNs; counted as run.
    int Due(std::int64_t nowNs) {
        if (rate_ <= 0) return 0;
        const std::int64_t due = ((nowNs - origin_) * rate_ * 2 + kSecondNs) / (2 * kSecondNs) - run_;
        if (due <= 0) return 0;
        if (due > MostOwed()) {
            Start(rate_, nowNs);
            return MostPerTick();
        }
        const int now = int(std::min<std::int64_t>(due, MostPerTick()));
        run_ += now;
        // Each whole second moves the start on, so that the products stay small.
        if (run_ >= rate_) {
            origin_ += kSecondNs;
            run_ -= rate_;
        }
        return now;
    }

private:
    static constexpr std::int64_t kSecondNs = 1000000000;
    int rate_ = 0;
    std::int64_t origin_ = 0, run_ = 0;
};

// The frame counter: the frames run since the world was built, and "(stabil)" while
// the window rests because no further frame could change anything.
inline std::string FrameCountText(std::uint64_t frames, bool resting) {
    std::string text = IntToStr(std::int64_t(frames));
    if (resting) text += " (stabil)";
    return text;
}

}  // namespace orvalis
