// What the fast frame needs of the world (TFastFrame::Conditions), and the markets
// as the kernels take them: how far each stands from the cells.
#include <algorithm>
#include <limits>

#include "steer/fast/frame_parts.h"
#include "steer/rule.h"

namespace orvalis {
namespace fast {
namespace {

using rule::Magnitude;

// The grid's extent: the first and last cell centres along each axis.
struct TGridBox {
    std::int64_t left, right, top, bottom;
};
TGridBox GridBox(int rows, int cols) {
    return {GridCentre(0), GridCentre(cols - 1), GridCentre(0), GridCentre(rows - 1)};
}

// How far the cell centres lie from a market: the farthest along each axis, and
// the nearest, outside the span of the centres.
struct TReach {
    std::int64_t fx, fy, near;
    // Beyond the double roots: the far roots take it [E 4].
    bool Far() const { return fx > kernel::kWideReach || fy > kernel::kWideReach; }
    // Where the kernel can measure it at all.
    bool InReach() const {
        return !Far() || (fx <= kernel::kFarReach && fy <= kernel::kFarReach && near > kernel::kFarNear + 64);
    }
};
TReach Reach(const TAgent& m, const TGridBox& g) {
    const std::int64_t x = m.PositionX(), y = m.PositionY();
    const std::int64_t nx = std::max({g.left - x, x - g.right, std::int64_t(0)});
    const std::int64_t ny = std::max({g.top - y, y - g.bottom, std::int64_t(0)});
    return {std::max(Magnitude(x - g.left), Magnitude(x - g.right)),
            std::max(Magnitude(y - g.top), Magnitude(y - g.bottom)), std::max(nx, ny)};
}

}  // namespace

// Fills the kernel's market arrays (the markets meet TFastFrame::Conditions).
void PrepareMarkets(TFrameScratch& s, const TWorld& world) {
    const TGridBox g = GridBox(s.rows, s.cols);
    for (std::size_t j = 0; j < s.markets; ++j) {
        const TAgent& m = *world.MarktList[j];
        const TReach reach = Reach(m, g);
        const bool far = reach.Far();
        s.marketX[j] = m.PositionX();
        s.marketY[j] = m.PositionY();
        s.price[j] = m.Price;
        s.priceSingle[j] = SingleOf(m.Price);
        s.kind[j] = far ? kernel::TMarketKind::Far
                    : reach.fx > kernel::kNarrowReach || reach.fy > kernel::kNarrowReach ? kernel::TMarketKind::Wide
                                                                                         : kernel::TMarketKind::Narrow;
        s.near[j] = !far && reach.fx * reach.fx + reach.fy * reach.fy < kernel::kNearSquares;
    }
}

}  // namespace fast

TFastCondition TFastFrame::Conditions(const TWorld& world, const TCanvas& canvas, long double fahrtKost) {
    return ConditionsOf(world, canvas, fahrtKost, true);
}

TFastCondition TFastFrame::ConditionsOf(const TWorld& world, const TCanvas& canvas, long double fahrtKost,
                                        bool grid) {
    using C = TFastCondition;
    if (world.MarktList.empty()) return C::NoMarkets;
    if (&canvas != &world.OffScreen->Canvas()) return C::ForeignCanvas;
    if (canvas.Pen.Style != psSolid) return C::PenNotSolid;
    // Places and sizes only, which a frame never leaves behind: the grid as it stands.
    const TCellGrid& shape = world.cells_;
    const std::span<const TCell> cells = shape.All();
    const int cols = shape.Cols(), rows = cells.empty() ? 0 : shape.Rows();
    const TCell* cell = cells.data();
    for (int r = 0; grid && r < rows; ++r)
        for (int c = 0; c < cols; ++c, ++cell)
            if (!fast::OnGrid(*cell, r, c)) return C::CellOffGrid;
    if (cells.empty()) return C::NoCells;
    // The error bounds of the kernels' estimates [E 5].
    if (!(fahrtKost == 0 || (fahrtKost >= 0.001L && fahrtKost <= std::numeric_limits<double>::max()))) return C::TransportOutOfRange;
    const fast::TGridBox g = fast::GridBox(shape.Rows(), cols);
    for (const auto& m : world.MarktList)
        if (!fast::Reach(*m, g).InReach()) return C::MarketOutOfReach;
    for (const auto& m : world.MarktList)
        if (m->Price < 0 || (m->Price > 0 && m->Price < 0x1p-100)) return C::PriceOutOfRange;
    return C::Met;
}

}  // namespace orvalis
