// The tempo scroll bar's positions and their texts, and the frame counter's text.
#include <gtest/gtest.h>

#include "steer/tempo.h"

namespace orvalis {
namespace {

TEST(Tempo, EveryPositionHasItsRateIntervalAndText) {
    struct Case {
        int position, rate, intervalMs;
        const char* text;
    };
    const Case cases[] = {
        {0, 1, 1000, "1 Bilder/s"},     {1, 2, 500, "2 Bilder/s"},     {2, 5, 200, "5 Bilder/s"},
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

TEST(Tempo, FrameCountText) {
    EXPECT_EQ(FrameCountText(0, false), "0");
    EXPECT_EQ(FrameCountText(1234567, false), "1234567") << "no thousands separator";
    EXPECT_EQ(FrameCountText(17, true), "17 (stabil)");
    EXPECT_EQ(FrameCountText(10000000000ull, false), "10000000000");
}

}  // namespace
}  // namespace orvalis
