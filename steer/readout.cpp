/*
 * Turns the state of a world into the window's German texts, and finds the market or cell under a
 * picture point. The cost line works a cell's choice out again by the shared rule, from the prices
 * and transport position kept in the basis and not from the current ones. Nothing here changes the
 * world. Numbers are formatted with a point first, which is then exchanged for the given
 * separator.
 */
#include "steer/readout.h"

#include <charconv>
#include <limits>

#include "platform/rtl.h"
#include "steer/rule.h"

namespace orvalis {

namespace {

// Exchanges the first point only, which is enough for one number; a text without a point comes
// back unchanged.
std::string Replaced(std::string text, const std::string& separator) {
    const std::size_t dot = text.find('.');
    if (dot != std::string::npos) text.replace(dot, 1, separator);
    return text;
}

// The cells a market serves: it counts itself once.
std::int32_t Served(const TAgent& m) { return m.Customers - 1; }

// Multiplies in 64 bits before the conversion, so the product of two int counts cannot overflow.
double CellCount(const TWorld& w) { return double(std::int64_t(w.RowCount) * w.ColCount); }

// One market's cost for one cell, split up for display. Market stays -1 until a market has been
// put in.
struct TCost {
    int Market = -1;
    std::int64_t Distance = 0;
    double Transport = 0.0, Cost = 0.0;
};

// A market's cost for a cell, by the model's rule.
TCost CostOf(const TWorld& w, const TChoiceBasis& basis, const TCell& cell, std::size_t m) {
    const TAgent& market = *w.MarktList[m];
    TCost c;
    c.Market = int(m);
    c.Distance = cell.DistanceTo(market.PositionX(), market.PositionY());
    // The factor stays in extended precision until the rule stores its result, so the cost
    // compares exactly as the model's does.
    const long double fahrtKost = FahrtKostOf(basis.FahrtKostPosition);
    c.Transport = rule::Transport(fahrtKost, static_cast<double>(c.Distance));
    c.Cost = rule::Cost(basis.Prices[m], fahrtKost, static_cast<double>(c.Distance));
    return c;
}

// Cost, price and transport are rounded separately, so the shown sum can be off in its last digit:
// 1.0004 + 1.0004 = 2.0008 reads 2,001 = 1,000 + 1,000. c.Market must be an index into
// basis.Prices.
std::string CostText(const TCost& c, const TChoiceBasis& basis, const std::string& sep) {
    const std::string fahrt = Replaced(FloatToStr(FahrtKostOf(basis.FahrtKostPosition)), sep);
    return "Markt " + std::to_string(c.Market) + ", Kosten " + FixedText(c.Cost, 3, sep) + " = Preis " +
           FixedText(basis.Prices[std::size_t(c.Market)], 3, sep) + " + Fahrt " + FixedText(c.Transport, 3, sep) +
           " (" + std::to_string(c.Distance) + " px × " + fahrt + ")";
}

}  // namespace

// A value too long for the buffer gives "?": 1e60 with 3 decimals would need 65 characters.
std::string FixedText(double value, int decimals, const std::string& separator) {
    char buf[64];
    const auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, decimals);
    if (r.ec != std::errc()) return "?";
    std::string text(buf, r.ptr);
    // A negative value that rounds to zero loses its sign: -0.0004 with 3 decimals is "-0.000" and
    // becomes "0.000".
    if (text.starts_with('-') && text.find_first_not_of("-0.") == std::string::npos) text.erase(0, 1);
    return Replaced(std::move(text), separator);
}

int MarketNear(const TWorld& world, int x, int y) {
    int best = -1;
    // Squares are compared, in 64 bits, so no root is needed.
    std::int64_t bestSquare = std::int64_t(kPickRadius) * kPickRadius;
    for (std::size_t i = 0; i < world.MarktList.size(); ++i) {
        const TAgent& m = *world.MarktList[i];
        const std::int64_t dx = std::int64_t(m.PositionX()) - x, dy = std::int64_t(m.PositionY()) - y;
        const std::int64_t square = dx * dx + dy * dy;
        // The second test lets in a first market exactly on the radius: at offset (8, 0) the
        // square is 64 and counts, at (6, 6) it is 72 and does not. Once one is found only a
        // smaller square replaces it, which leaves ties to the lowest index.
        if (square < bestSquare || (square == bestSquare && best < 0)) {
            best = int(i);
            bestSquare = square;
        }
    }
    return best;
}

std::string CellCostText(const TWorld& world, const TChoiceBasis& basis, int x, int y, const std::string& sep) {
    // Must come before the division, which rounds toward zero and could put a point left of or
    // above the picture into column or row 0.
    if (x < 0 || y < 0) return {};
    const int col = x / kGridSpacing, row = y / kGridSpacing;
    if (col >= world.ColCount || row >= world.RowCount || world.Cells().All().empty()) return {};
    const TCell& cell = world.Cells()[row][col];
    std::string text = "Zeile " + std::to_string(row) + ", Spalte " + std::to_string(col) + ": ";
    if (!basis.Valid || basis.Prices.size() != world.MarktList.size() || world.MarktList.empty())
        return text + "noch nicht gewählt";
    // The frame's choice by the model's rule; where no cost is below the search's
    // start the cell kept the choice it had.
    const std::size_t chosen = std::size_t(rule::Cheapest(world.MarktList.size(), cell.ChosenMarkt, [&](std::size_t m) {
        return CostOf(world, basis, cell, m).Cost;
    }));
    text += CostText(CostOf(world, basis, cell, chosen), basis, sep);
    TCost next;
    // Starts at infinity and not at the search's start, so a runner-up is named even where its
    // cost lies above what the model would choose.
    next.Cost = std::numeric_limits<double>::infinity();
    for (std::size_t m = 0; m < world.MarktList.size(); ++m) {
        if (m == chosen) continue;
        const TCost c = CostOf(world, basis, cell, m);
        if (c.Cost < next.Cost) next = c;
    }
    // Still -1 when the chosen market is the only one or no other has a finite cost.
    if (next.Market < 0) return text + "; kein anderer Markt";
    return text + "; nächstbilliger: " + CostText(next, basis, sep);
}

// Moving leaves the switch for the last return, so the function returns a text for a value outside
// the enum as well.
const char* FrameStateText(TFrameState state) {
    switch (state) {
        case TFrameState::Unknown: return "–";
        case TFrameState::Stable: return "stabil";
        case TFrameState::Cycle2: return "Zyklus (2)";
        case TFrameState::Moving: break;
    }
    return "in Bewegung";
}

TMonitorTexts MonitorTexts(std::int64_t frame, const TMetrics& m, int marketCount, TFrameState state,
                           const std::string& sep) {
    TMonitorTexts t;
    t.Frame = std::to_string(frame);
    t.Active = std::to_string(m.Survivors) + " von " + std::to_string(marketCount);
    // Without survivors there is no top market to name. The share is a fraction: 0.253 reads "25,3
    // %" with a comma as separator.
    t.Top = m.Survivors == 0 ? "–"
                             : std::to_string(m.TopMarket) + " (" + FixedText(m.TopShare * 100.0, 1, sep) + " %)";
    t.Hhi = FixedText(m.Hhi, 4, sep);
    t.MeanPrice = FixedText(m.MeanPrice, 3, sep);
    t.State = FrameStateText(state);
    return t;
}

std::vector<TMarketRow> MarketRows(const TWorld& world, const std::string& sep) {
    std::vector<TMarketRow> rows;
    const double cells = CellCount(world);
    for (const auto& m : world.MarktList) {
        TMarketRow r;
        r.Number = m->Number();
        r.Color = m->FillColor();
        r.X = std::to_string(m->PositionX());
        r.Y = std::to_string(m->PositionY());
        r.StepX = FixedText(m->StepX(), 2, sep);
        r.StepY = FixedText(m->StepY(), 2, sep);
        // A market standing exactly on a bound still counts as inside.
        r.OffField = m->PositionX() < world.BoundLeft || m->PositionX() > world.BoundRight ||
                     m->PositionY() < world.BoundTop || m->PositionY() > world.BoundBottom;
        const std::int32_t served = Served(*m);
        r.Cells = std::to_string(served);
        // A world without cells shows 0 instead of dividing by zero; 30 of 1200 cells read "2,5
        // %".
        r.Share = FixedText(cells > 0 ? 100.0 * served / cells : 0.0, 1, sep) + " %";
        r.Price = FixedText(m->Price, 3, sep);
        r.Serving = served > 0;
        rows.push_back(std::move(r));
    }
    return rows;
}

}  // namespace orvalis
