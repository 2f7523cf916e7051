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
// is due k / rate seconds after it (counted once the clock is within a tenth of a frame
// of that, for a timer that fires a hair early), and each tick of the timer runs the frames due by then, a few at a time, so
// that events are handled between them. At the high rates, where a timer's lateness
// and a busy machine's waits are as long as a frame, frames owed for up to a quarter of
// a second are made up; at the lower ones a tick makes up one missed frame at most, so
// that the pace never visibly races. Beyond that (a dialog, a window being dragged)
// the missed frames are let go and the pace starts over from that moment.
class TTempoPacer {
public:
    // The pace starts at nowNs (nanoseconds of a steady clock) at rate frames a second.
    void Start(int rate, std::int64_t nowNs) {
        rate_ = rate;
        origin_ = nowNs;
        run_ = 0;
        madeUp_ = false;
    }
    int Rate() const { return rate_; }
    // The most frames one tick runs, and the most frames owed that are made up.
    int MostPerTick() const { return rate_ >= kCatchUpRate ? rate_ / 100 : 2; }
    int MostOwed() const { return rate_ >= kCatchUpRate ? rate_ / 4 : 1; }
    // How many frames to run at nowNs; counted as run.
    int Due(std::int64_t nowNs) {
        if (rate_ <= 0) return 0;
        const std::int64_t elapsed = nowNs - origin_;
        const std::int64_t due =
            elapsed > kLongestWaitNs ? rate_ : (elapsed * rate_ * 10 + kSecondNs) / (10 * kSecondNs) - run_;
        if (due <= 0) return 0;
        if (due - 1 > MostOwed()) {
            Start(rate_, nowNs);
            return 1;
        }
        int now = int(std::min<std::int64_t>(due, MostPerTick()));
        // At the slow rates a tick that made up a frame is never followed by another
        // that does: two late ticks in a row would otherwise show four frames at once.
        if (rate_ < kCatchUpRate && madeUp_ && now > 1) now = 1;
        madeUp_ = now > 1;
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
    static constexpr int kCatchUpRate = 200;
    // Longer than any wait that is made up; keeps the products in range.
    static constexpr std::int64_t kLongestWaitNs = 10 * kSecondNs;
    int rate_ = 0;
    std::int64_t origin_ = 0, run_ = 0;
    bool madeUp_ = false;  // the last tick made up a missed frame
};

// The frame counter: the frames run since the world was built, and "(stabil)" while
// the window rests because no further frame could change anything.
inline std::string FrameCountText(std::uint64_t frames, bool resting) {
    std::string text = IntToStr(std::int64_t(frames));
    if (resting) text += " (stabil)";
    return text;
}

}  // namespace orvalis
