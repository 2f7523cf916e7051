#include "model/cell.h"

#include <cmath>
#include <limits>

#include "platform/rtl.h"

namespace orvalis {

void TBaseCell::Draw(TCanvas& canvas) { canvas.Pen.Width = 1; }

std::int64_t TCell::DistanceTo(std::int32_t x, std::int32_t y) const {
    // The differences need 33 bits and the sum of squares 65.
    const __int128 dx = std::int64_t(x) - PositionX();
    const __int128 dy = std::int64_t(y) - PositionY();
    const __int128 s = dx * dx + dy * dy;
    // The root in extended precision, held as a Double, then rounded.
    const double r = static_cast<double>(sqrtl(static_cast<long double>(s)));
    return RoundDouble(r);
}

void TCell::NextMarkt(TMarktSpan markts) {
    SetDistance(std::numeric_limits<std::int32_t>::max());
    for (std::size_t i = 0; i < markts.size(); ++i) {
        const TAgent& m = *markts[i];
        MarktDist[i] = static_cast<double>(DistanceTo(m.PositionX(), m.PositionY()));
    }
}

void TCell::Draw(TCanvas& canvas) {
    TBaseCell::Draw(canvas);
    canvas.Pen.Color = clBlack;
    canvas.Brush.Color = FillColor();
    const std::int64_t x = PositionX(), y = PositionY(), s = Size();
    canvas.Rectangle(x - s, y - s, x + s, y + s);
}

}  // namespace orvalis
