/*
 * Rewrites one terminal line with the frame count, rate and time left, using the clock and writer
 * the caller supplies. Check stays quiet until next_ and then spaces out the rewrites. Finish and
 * EndLine close the line, with shown_ telling them whether one is open. Without a terminal, the
 * clock is not read and nothing is written.
 */
#include "tools/batch/progress.h"

#include <chrono>
#include <cstdio>

#include "tools/common/duration.h"

namespace orvalis::batch {

namespace {

constexpr double kQuietSeconds = 1.0;  // a shorter run shows nothing
constexpr double kEverySeconds = 0.25;

}  // namespace

double SteadySeconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

TProgress::TProgress(std::int64_t total, bool terminal, TClock clock, TWriter write)
    : total_(total), terminal_(terminal), clock_(std::move(clock)), write_(std::move(write)) {
    start_ = terminal_ ? clock_() : 0.0;
    next_ = start_ + kQuietSeconds;
}

std::string TProgress::Line(std::int64_t done, std::int64_t total, double seconds) {
    char buf[128];
    const double rate = seconds > 0 ? double(done) / seconds : 0.0;
    const double pct = total > 0 ? 100.0 * double(done) / double(total) : 100.0;
    std::snprintf(buf, sizeof buf, "frame %lld of %lld (%.0f %%), %.0f frames/s", static_cast<long long>(done),
                  static_cast<long long>(total), pct, rate);
    std::string line = buf;
    // At 250 of 1000 frames after 5 seconds the rate is 50, which leaves 750 / 50 = 15 seconds. A
    // rate of zero gives no estimate.
    if (rate > 0 && done < total) line += ", " + tools::Duration(double(total - done) / rate) + " left";
    return line;
}

void TProgress::Check(std::int64_t done) {
    const double now = clock_();
    if (now < next_) return;
    next_ = now + kEverySeconds;
    // "\r" back to the line's start, "\033[K" clears what a longer line left.
    write_("\r" + Line(done, total_, now - start_) + "\033[K");
    shown_ = true;
}

void TProgress::Finish(std::int64_t done) {
    if (!terminal_) return;
    const double now = clock_();
    if (!shown_ && now < start_ + kQuietSeconds) return;
    write_("\r" + Line(done, total_, now - start_) + "\033[K\n");
    // Keeps a later EndLine from adding a second line break.
    shown_ = false;
}

void TProgress::EndLine() {
    if (!shown_) return;
    write_("\n");
    shown_ = false;
}

}  // namespace orvalis::batch
