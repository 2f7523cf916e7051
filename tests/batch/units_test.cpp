// The trace's real numbers and the progress line.
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>

#include <gtest/gtest.h>

#include "steer/fast/frame_fast.h"
#include "tools/batch/environment.h"
#include "tools/batch/progress.h"
#include "steer/outputs/trace_writer.h"

namespace orvalis::batch {
namespace {

TEST(BatchFormatReal, ReadsBackAsTheSameDoubleInTheShortestForm) {
    struct TCase {
        double Value;
        const char* Text;
    };
    // The shorter of plain and exponent form wins, and plain wins a tie: -3.4e+09 has 8 characters
    // against 11, while -3500000 and -3.5e+06 both have 8. The literal ending in 993 is 2^53 + 1,
    // which no double holds; it is stored as 2^53, and that is the text expected.
    const TCase cases[] = {
        {100.0, "100"},
        {0.1, "0.1"},
        {-2.0002, "-2.0002"},
        {99.89805467103778, "99.89805467103778"},
        {2.00030001, "2.00030001"},
        {0.00010000999999998898, "0.00010000999999998898"},
        {1e21, "1e+21"},
        {-3.4e9, "-3.4e+09"},
        {-3.5e6, "-3500000"},
        {9007199254740993.0, "9007199254740992"},
        {std::numeric_limits<double>::denorm_min(), "5e-324"},
        {std::numeric_limits<double>::max(), "1.7976931348623157e+308"},
    };
    for (const TCase& c : cases) {
        const std::string text = FormatReal(c.Value);
        EXPECT_EQ(text, c.Text);
        const double back = std::strtod(text.c_str(), nullptr);
        // Compares the bits, which is stricter than ==: that would take 0.0 and -0.0 for the same.
        EXPECT_EQ(std::memcmp(&back, &c.Value, sizeof back), 0) << text;
    }
}

// A clock that moves on by a fixed step at every reading.
struct TFakeClock {
    double Now = 100.0;
    double Step;
    // Returns the time before the step is added: with a step of 0.01 the readings are 100, 100.01,
    // 100.02 and so on.
    double operator()() {
        const double t = Now;
        Now += Step;
        return t;
    }
};

// Feeds a whole run to TProgress and returns everything it wrote. Time passes only when the clock
// is read, so the result does not depend on the speed of the machine. With 0 frames only Finish is
// called.
std::string RunProgress(std::int64_t frames, bool terminal, double secondsPerReading) {
    std::string shown;
    TFakeClock clock{100.0, secondsPerReading};
    // std::ref makes the progress read this very clock, and the sink appends to shown, so both
    // have to outlive it.
    TProgress progress(frames, terminal, std::ref(clock), [&](std::string_view s) { shown += s; });
    for (std::int64_t f = 1; f <= frames; ++f) progress.Update(f);
    progress.Finish(frames);
    return shown;
}

TEST(BatchProgress, ShowsFramesAndRateOnATerminalOnceARunPassesASecond) {
    // 400 frames at 0.01 s a reading: 4 s in all, about 100 frames a second.
    const std::string shown = RunProgress(400, true, 0.01);
    ASSERT_FALSE(shown.empty());
    EXPECT_EQ(shown.front(), '\r');
    EXPECT_EQ(shown.back(), '\n');
    EXPECT_NE(shown.find("frame 400 of 400 (100 %), 100 frames/s"), std::string::npos) << shown;
    // Updated a few times a second, not at every frame.
    const auto lines = std::count(shown.begin(), shown.end(), '\r');
    // Each carriage return starts a redraw. Nothing shows in the first of the 4 seconds, so 10 to
    // 20 redraws in the other 3 are roughly 3 to 7 a second.
    EXPECT_GE(lines, 10);
    EXPECT_LE(lines, 20);
}

TEST(BatchProgress, ShowsNothingWhenNotATerminalOrWhenTheRunIsShort) {
    EXPECT_EQ(RunProgress(400, false, 0.01), "");
    // 50 updates at 0.01 s a reading come to about half a second, short of the second after which
    // the line appears.
    EXPECT_EQ(RunProgress(50, true, 0.01), "");
    EXPECT_EQ(RunProgress(0, true, 0.01), "");
}

TEST(BatchProgress, LineCountsFramesOfTheWhole) {
    // 1500 frames in 3 s are 500 a second; the remaining 98500 take 197 s, or 3 min 17 s. The
    // share, 1.5 %, is shown rounded as 2 %.
    EXPECT_EQ(TProgress::Line(1500, 100000, 3.0), "frame 1500 of 100000 (2 %), 500 frames/s, 3 min 17 s left");
    EXPECT_EQ(TProgress::Line(90000, 100000, 3600.0), "frame 90000 of 100000 (90 %), 25 frames/s, 6 min 40 s left");
    // With no frames left, the remaining time is left out.
    EXPECT_EQ(TProgress::Line(100, 100, 2.0), "frame 100 of 100 (100 %), 50 frames/s");
    // Neither the zero total nor the zero time may end in a division by zero; an empty run counts
    // as complete.
    EXPECT_EQ(TProgress::Line(0, 0, 0.0), "frame 0 of 0 (100 %), 0 frames/s");
}

TEST(BatchProgress, EndLineBeforeAnErrorOnlyWhenALineIsShown) {
    std::string shown;
    TFakeClock clock{100.0, 0.01};
    TProgress progress(1000, true, std::ref(clock), [&](std::string_view s) { shown += s; });
    progress.EndLine();
    EXPECT_EQ(shown, "");
    // About 2 s on the fake clock, enough for a line to be on the screen.
    for (std::int64_t f = 1; f <= 200; ++f) progress.Update(f);
    progress.EndLine();
    ASSERT_FALSE(shown.empty());
    EXPECT_EQ(shown.back(), '\n');
    EXPECT_EQ(std::count(shown.begin(), shown.end(), '\n'), 1);
    // The line has already been ended, so a second call must not add an empty one.
    progress.EndLine();
    EXPECT_EQ(std::count(shown.begin(), shown.end(), '\n'), 1);
}

TEST(BatchEnvironment, ValuesTheFrameWouldIgnoreGetOneWarningEach) {
    // The best path depends on the processor, so the expected texts are put together at run time.
    const std::string best = FramePathName(BestFramePath());
    struct TCase {
        const char* Path;
        const char* Threads;
        std::vector<std::string> Warnings;
    };
    // Values are matched exactly: a capital letter or a leading space is enough for a warning. The
    // line break in the value is shown as a backslash and n, which keeps the warning on one line.
    const TCase cases[] = {
        {nullptr, nullptr, {}},
        {"portable", "2", {}},
        {"", "", {}},
        {best.c_str(), "0", {}},
        {"avx3", nullptr, {"warning: ORVALIS_FRAME_PATH='avx3' is not portable, avx2 or avx512; frames take " + best}},
        {nullptr, "4", {"warning: ORVALIS_FRAME_THREADS='4' is not 0, 1 or 2; frames choose their number of threads"}},
        {"Portable\n", " 1",
         {"warning: ORVALIS_FRAME_PATH='Portable\\n' is not portable, avx2 or avx512; frames take " + best,
          "warning: ORVALIS_FRAME_THREADS=' 1' is not 0, 1 or 2; frames choose their number of threads"}},
    };
    for (const TCase& c : cases) {
        // Takes the place of the process environment, so no variable has to be set; a null result
        // means that the variable is not set.
        const auto lookup = [&](const char* name) {
            return std::string_view(name) == "ORVALIS_FRAME_PATH" ? c.Path : c.Threads;
        };
        EXPECT_EQ(EnvironmentWarnings(lookup), c.Warnings);
    }
    // Can only be checked on a processor without AVX-512; elsewhere the value is valid and this
    // part is skipped.
    if (!FramePathSupported(TFramePath::Avx512)) {
        const auto lookup = [](const char* name) {
            return std::string_view(name) == "ORVALIS_FRAME_PATH" ? "avx512" : nullptr;
        };
        EXPECT_EQ(EnvironmentWarnings(lookup),
                  std::vector<std::string>{"warning: ORVALIS_FRAME_PATH='avx512' names a path this processor lacks; "
                                           "frames take " + best});
    }
}

}  // namespace
}  // namespace orvalis::batch
