// The tempo scroll bar's positions and their texts, and the frame counter's text.
#include <gtest/gtest.h>

#include <string>

#include "steer/tempo.h"

namespace orvalis {
namespace {

TEST(Tempo, EveryPositionHasItsRateIntervalAndText) {
    struct Case {
        int position, rate, intervalMs;
        const char* text;
    };
    const Case cases[] = {
        {0, 1, 1000, "1 Bild/s"},     {1, 2, 500, "2 Bilder/s"},     {2, 5, 200, "5 Bilder/s"},
        {3, 10, 100, "10 Bilder/s"},    {4, 20, 50, "20 Bilder/s"},    {5, 50, 20, "50 Bilder/s"},
        {6, 100, 10, "100 Bilder/s"},   {7, 200, 5, "200 Bilder/s"},   {8, 500, 2, "500 Bilder/s"},
        {9, 1000, 1, "1000 Bilder/s"},  {10, 0, 0, "unbegrenzt"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.position);
        EXPECT_EQ(TempoRate(c.position), c.rate);
        EXPECT_EQ(TempoIntervalMs(c.position), c.intervalMs);
        if (c.rate > 0) {
            EXPECT_EQ(c.intervalMs * c.rate, 1000) << "the interval is exact";
        }
        EXPECT_EQ(TempoText(c.position), c.text);
    }
}

TEST(Tempo, TheBarSpansTheTableAndStartsUnlimited) {
    EXPECT_EQ(kTempoSetting.Min, 0);
    EXPECT_EQ(kTempoSetting.Max, 10);
    EXPECT_EQ(kTempoSetting.Start, kTempoUnlimited);
    EXPECT_EQ(TempoRate(kTempoSetting.Start), 0) << "the default is frames back to back";
    // Outside the bar's range nothing is paced.
    EXPECT_EQ(TempoRate(-1), 0);
    EXPECT_EQ(TempoRate(11), 0);
}

// Frames a pacer at `rate` runs when its timer ticks every tickNs for a second.
std::int64_t FramesInASecond(int rate, std::int64_t tickNs, std::int64_t firstTickNs) {
    TTempoPacer pacer;
    pacer.Start(rate, 0);
    std::int64_t frames = 0;
    for (std::int64_t t = firstTickNs; t <= 1000000000; t += tickNs) frames += pacer.Due(t);
    return frames;
}

TEST(TempoPacer, KeepsTheRateWhenTheTimerIsLateOrEarly) {
    struct Case {
        int rate;
        std::int64_t tickNs;
        const char* what;
    };
    const Case cases[] = {
        {1000, 1000000, "on time"},       {1000, 1300000, "every tick 0.3 ms late"},
        {1000, 2000000, "every other tick lost"}, {500, 2100000, "late"},
        {100, 10000000, "on time"},       {100, 10400000, "late"},
        {100, 9600000, "a little early"},  {1, 1000000000, "one a second"},
        {20, 50000000, "on time"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.rate) + " " + c.what);
        const std::int64_t frames = FramesInASecond(c.rate, c.tickNs, c.tickNs);
        EXPECT_GE(frames, c.rate - 1);
        EXPECT_LE(frames, c.rate);
    }
}

TEST(TempoPacer, OnTimeTicksRunOneFrameEachAndNoneEarly) {
    TTempoPacer pacer;
    pacer.Start(100, 5000);
    EXPECT_EQ(pacer.Due(5000), 0);
    EXPECT_EQ(pacer.Due(5000 + 8000000), 0) << "more than a tenth of a frame early";
    EXPECT_EQ(pacer.Due(5000 + 9500000), 1) << "a hair early";
    for (int k = 2; k <= 50; ++k) EXPECT_EQ(pacer.Due(5000 + k * 10000000LL), 1) << k;
    EXPECT_EQ(pacer.Due(5000 + 50 * 10000000LL + 1), 0);
}

TEST(TempoPacer, AShortWaitIsMadeUpAFewFramesAtATime) {
    TTempoPacer pacer;
    pacer.Start(1000, 0);
    EXPECT_EQ(pacer.Due(1000000), 1);
    // 60 ms without a tick, as on a busy machine: the 60 frames come over the next
    // ticks, ten at a time, and then one per tick again.
    const int most = pacer.MostPerTick();
    EXPECT_EQ(most, 10);
    std::int64_t t = 61000000, made = 0;
    for (int tick = 0; tick < 6; ++tick, t += 10000) made += pacer.Due(t);
    EXPECT_EQ(made, 60);
    EXPECT_EQ(pacer.Due(t), 0);
    EXPECT_EQ(pacer.Due(62000000), 1);
}

TEST(TempoPacer, AStallLetsTheMissedFramesGo) {
    TTempoPacer pacer;
    pacer.Start(1000, 0);
    EXPECT_EQ(pacer.Due(1000000), 1);
    // Half a second without a tick: one frame now, then the pace from here.
    EXPECT_EQ(pacer.Due(501000000), 1);
    EXPECT_EQ(pacer.Due(501000000 + 400000), 0);
    EXPECT_EQ(pacer.Due(502000000), 1);
    EXPECT_EQ(pacer.Due(503000000), 1);
    // A machine woken after a day: one frame, and the pace from there.
    const std::int64_t day = 24LL * 3600 * 1000000000;
    EXPECT_EQ(pacer.Due(day), 1);
    EXPECT_EQ(pacer.Due(day + 1000000), 1);
    // At the slow rates one missed frame is made up, no more, so that no burst shows.
    pacer.Start(5, 0);
    EXPECT_EQ(pacer.Due(200000000), 1);
    EXPECT_EQ(pacer.Due(600000000), 2);
    EXPECT_EQ(pacer.Due(1200000000), 1) << "two missed: let go";
    EXPECT_EQ(pacer.Due(1300000000), 0);
    EXPECT_EQ(pacer.Due(1400000000), 1);
    // Two late ticks in a row at a slow rate: the second makes up nothing.
    pacer.Start(100, 0);
    EXPECT_EQ(pacer.Due(10000000), 1);
    EXPECT_EQ(pacer.Due(29000000), 2);
    EXPECT_EQ(pacer.Due(49500000), 1) << "no burst of four frames";
    EXPECT_EQ(pacer.Due(50000000), 1) << "the frame still owed";
}

TEST(TempoPacer, KeepsThePaceOverHours) {
    TTempoPacer pacer;
    const std::int64_t start = 200LL * 24 * 3600 * 1000000000;  // 200 days into the clock
    pacer.Start(1000, start);
    std::int64_t frames = 0;
    const std::int64_t hours = 3LL * 3600 * 1000000000;
    for (std::int64_t t = 1100000; t <= hours + 100000; t += 1000000) frames += pacer.Due(start + t);
    EXPECT_EQ(frames, hours / 1000000);
}

TEST(Tempo, FrameCountText) {
    EXPECT_EQ(FrameCountText(0, false), "0");
    EXPECT_EQ(FrameCountText(1234567, false), "1234567") << "no thousands separator";
    EXPECT_EQ(FrameCountText(17, true), "17 (stabil)");
    EXPECT_EQ(FrameCountText(10000000000ull, false), "10000000000");
}

}  // namespace
}  // namespace orvalis
