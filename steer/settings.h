// The steering settings, written once: the three parameter controls (range, start
// position, large step, and the formula that makes a parameter of a position), the
// picture's size, the grid's spacing, the cell square's size and the start value of a
// cell's search for its cheapest market. The window's layout table, the batch tool's
// options and the fixed steering all take them from here.
#pragma once

#include <cstdint>

namespace orvalis {

// One parameter scroll bar: its positions Min ... Max, where it starts, and how far a
// click in the trough moves it.
struct TControlSetting {
    const char* Name;  // the scroll bar's component name
    int Min, Max, Start, LargeChange;

    constexpr bool Allows(long long position) const { return position >= Min && position <= Max; }
};

// clang-format off
inline constexpr TControlSetting kProdKostSetting {"SB_ProdKost",  1, 1000, 100, 10};
inline constexpr TControlSetting kFahrtKostSetting{"SB_FahrtKost", 1,  100,  10,  5};
inline constexpr TControlSetting kSkalenSetting   {"SB_Skalen",    0,  150,  21,  5};
// clang-format on
inline constexpr TControlSetting kControlSettings[] = {kProdKostSetting, kFahrtKostSetting, kSkalenSetting};

// The steering parameters, from the positions by their formulas. The factors are
// extended reals and each formula is evaluated in extended precision.
inline std::int32_t ProdKostOf(int position) { return position; }
inline long double FahrtKostOf(int position) { return position * 0.001L; }
inline long double SkalenertragOf(int position) { return position * 0.0002L + 0.996L; }

// The tempo scroll bar: positions 0 ... 9 pace the frames at the rates of kTempoRates,
// in frames per second; at kTempoUnlimited the frames run back to back, whenever the
// event queue is empty. Arrows, trough and keys step by one position; the thumb covers
// one position, so a drag reaches every position too.
inline constexpr int kTempoRates[] = {1, 2, 5, 10, 20, 50, 100, 200, 500, 1000};
inline constexpr int kTempoUnlimited = int(sizeof kTempoRates / sizeof kTempoRates[0]);
inline constexpr TControlSetting kTempoSetting{"SB_Tempo", 0, kTempoUnlimited, kTempoUnlimited, 1};
inline constexpr int kTempoPageSize = 1;

// Start positions of the three scroll bars.
inline constexpr int kProdKostStart = kProdKostSetting.Start;
inline constexpr int kFahrtKostStart = kFahrtKostSetting.Start;
inline constexpr int kSkalenStart = kSkalenSetting.Start;

// The picture's placement in its panel and its size.
inline constexpr int kPictureLeft = 7;
inline constexpr int kPictureTop = 5;
inline constexpr int kPictureWidth = 770;
inline constexpr int kPictureHeight = 450;

// The number of markets a world is built with, unless told otherwise.
inline constexpr int kDefaultMarketCount = 10;

// What the headless tools allow for the picture's sides and the number of markets.
inline constexpr int kPictureSideMin = 8;
inline constexpr int kPictureSideMax = 4096;
inline constexpr int kMarketsMin = 1;
inline constexpr int kMarketsMax = 100;

// The grid: cell centres kGridSpacing pixels apart, the first at kGridOffset; each cell
// drawn as a square of kCellSize pixels (Size is the half edge) around its centre.
inline constexpr int kGridSpacing = 8;
inline constexpr int kGridOffset = 4;
inline constexpr int kCellSize = 5;
// The centre of cell `index` along either axis (the column for x, the row for y).
constexpr std::int64_t GridCentre(std::int64_t index) { return kGridSpacing * index + kGridOffset; }
// The green background starts kGroundInset pixels from the picture's top left corner.
inline constexpr int kGroundInset = 10;

// The most frames a run may have, and the longest measuring interval: far beyond
// what any run reaches, with room to add two of them in 64 bits.
inline constexpr std::int64_t kFramesMax = std::int64_t(1) << 62;

// The first multiple of every at or after first (1 <= first, every <= kFramesMax).
constexpr std::int64_t FirstMultipleFrom(std::int64_t first, std::int64_t every) {
    const std::int64_t rest = first % every;
    return rest == 0 ? first : first + (every - rest);
}

// The multiple of every after frame, or last + 1 once that would pass last.
constexpr std::int64_t NextMultiple(std::int64_t frame, std::int64_t every, std::int64_t last) {
    return last - frame < every ? last + 1 : frame + every;
}

// Where a cell's search for its cheapest market starts, before any market is seen:
// only a cost below it is ever chosen.
inline constexpr double kSearchStart = 214748364.0;

}  // namespace orvalis
