// What the evaluation window shows of a run, as plain texts: the monitors, the rows of
// the market table, the cost of the cell under the pointer, and which market a click
// on the picture picks. Numbers carry the decimal separator they are given.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/color.h"
#include "steer/metrics.h"
#include "steer/world.h"

namespace orvalis {

// A click on the picture picks the market whose centre is nearest, within this many
// pixels.
inline constexpr int kPickRadius = 8;

// value with `decimals` digits after the separator.
std::string FixedText(double value, int decimals, const std::string& separator);

// The market nearest to (x, y) in picture pixels within kPickRadius (the lowest number
// among equally near ones), or -1.
int MarketNear(const TWorld& world, int x, int y);

// What the last frame's choices were made by: the prices the markets had when it
// began and the transport cost's position at that moment. Invalid before the first
// frame of a world.
struct TChoiceBasis {
    bool Valid = false;
    std::vector<double> Prices;
    int FahrtKostPosition = kFahrtKostStart;
};

// "Zeile r, Spalte c: Markt m, Kosten ... = Preis ... + Fahrt ... (d px × f); nächstbilliger:
// ..." for the cell under the picture pixel (x, y); empty where no cell is.
std::string CellCostText(const TWorld& world, const TChoiceBasis& basis, int x, int y, const std::string& separator);

// How the last frame relates to those before it.
enum class TFrameState : std::uint8_t {
    Unknown,  // no frame yet
    Stable,   // it left the world as the frame before it did
    Cycle2,   // it left the world as the frame two back did
    Moving,
};
const char* FrameStateText(TFrameState state);

// The monitors' texts.
struct TMonitorTexts {
    std::string Frame, Active, Top, Hhi, MeanPrice, State;
};
TMonitorTexts MonitorTexts(std::int64_t frame, const TMetrics& m, int marketCount, TFrameState state,
                           const std::string& separator);

// One row of the market table; a market that serves no cell is not Serving.
struct TMarketRow {
    int Number = 0;
    TColor Color = clBlack;
    std::string X, Y, StepX, StepY, Cells, Share, Price;
    bool Serving = false;
    // The market stands outside the field: it stepped over the edge in the last frame
    // and comes in at the other side with its next step.
    bool OffField = false;
};
std::vector<TMarketRow> MarketRows(const TWorld& world, const std::string& separator);

}  // namespace orvalis
