/*
 * Computes a market's price, random velocity change, colour and picture. Drawing first runs
 * DrawState, which sets pen and brush and may overwrite the market's FillColor from the palette,
 * then paints two ellipses. DrawnBox repeats their geometry without a canvas, so the two must
 * change together.
 */
#include "model/agenten.h"

#include <algorithm>
#include <cmath>

#include "platform/rtl.h"

namespace orvalis {

void TBaseShape::Draw(TCanvas& canvas) {
    canvas.Brush.Color = FillColor();
    canvas.Pen.Width = 1;
}

void TAgent::DrawState(TCanvas& canvas) {
    TBaseShape::Draw(canvas);
    canvas.Pen.Color = clGreen;
    canvas.Pen.Style = psSolid;
    if (Number() >= 0 && Number() < kPaletteSize) SetFillColor(kMarketPalette[Number()]);
    // Set again because the base set the brush before the palette could replace FillColor.
    canvas.Brush.Color = FillColor();
}

void TAgent::Draw(TCanvas& canvas) {
    DrawState(canvas);
    canvas.Brush.Color = clRed;
    // Boxes in 64 bits: a market may stand anywhere a 32-bit position reaches.
    const std::int64_t x = PositionX(), y = PositionY(), r = Radius();
    // The larger red ellipse comes first; painted second, it would cover the disc.
    canvas.Ellipse(x - r - 2, y - r - 2, x + r + 2, y + r + 2);
    canvas.Brush.Color = FillColor();
    canvas.Ellipse(x - r, y - r, x + r, y + r);
}

TAgent::TBox TAgent::DrawnBox() const {
    const std::int64_t x = PositionX(), y = PositionY(), r = Radius();
    // A negative radius swaps corners: with r = -5 the disc spans -5 to 5 but the ring only -3 to
    // 3, so all four offsets are compared.
    const std::int64_t lo = std::min({-r - 2, r + 2, -r, r}), hi = std::max({-r - 2, r + 2, -r, r});
    return {x + lo, y + lo, x + hi, y + hi};
}

void TAgent::CalcPrice(std::int32_t ProdKost, double Skalenertrag) {
    // With 4 customers, Skalenertrag 1.5 and ProdKost 10, P is 8, Q is 0.5 and the price is 5.
    const long double P = Power(static_cast<long double>(Customers), Skalenertrag);
    const long double Q = static_cast<long double>(Customers) / P;
    Price = static_cast<double>(Q * ProdKost);
}

void TAgent::Jitter(double Factor) {
    const long double rx = Random(3) - 1;
    SetStepX(static_cast<double>((rx + StepX()) * Factor));
    const long double ry = Random(3) - 1;
    SetStepY(static_cast<double>((ry + StepY()) * Factor));
}

TColor ExtendedMarketColor(int n) {
    if (n >= 0 && n < kPaletteSize) return kMarketPalette[n];
    // Hues spread by the golden angle, brightness and saturation cycling, so that
    // neighbouring numbers differ clearly. Away from the palette's pure colours.
    const unsigned k = unsigned(n < 0 ? -n : n - kPaletteSize);
    // Market 10 has k = 0, so hue 17, sat 0.55 and val 0.60, which end as RGB(153, 93, 69).
    const double hue = std::fmod(17.0 + k * 137.508, 360.0);
    const double sat = 0.55 + 0.15 * (k % 3);
    const double val = 0.60 + 0.13 * ((k / 3) % 3);
    const double c = val * sat;
    const double hp = hue / 60.0;
    const double xx = c * (1.0 - std::fabs(std::fmod(hp, 2.0) - 1.0));
    double r = 0, g = 0, b = 0;
    switch (int(hp)) {
        case 0: r = c; g = xx; break;
        case 1: r = xx; g = c; break;
        case 2: g = c; b = xx; break;
        case 3: g = xx; b = c; break;
        case 4: r = xx; b = c; break;
        default: r = c; b = xx; break;
    }
    const double m = val - c;
    auto byte = [](double v) { return std::uint8_t(v * 255.0 + 0.5); };
    return RGB(byte(r + m), byte(g + m), byte(b + m));
}

}  // namespace orvalis
