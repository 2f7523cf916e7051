// Markets: suppliers on the field with a position, a velocity, a customer count, a
// price that follows the count through returns to scale, and a colour of their own.
#pragma once

#include <cstdint>

#include "platform/canvas.h"
#include "platform/color.h"

namespace orvalis {

// The market's data, its setters and the basic drawing. Every field starts at zero.
class TBaseShape {
public:
    virtual ~TBaseShape() = default;

    // 1 plus the number of cells that chose the market in the latest assignment.
    std::int32_t Customers = 0;
    // The current unit price; written only by CalcPrice.
    double Price = 0.0;

    std::int32_t PositionX() const { return FPositionX; }
    std::int32_t PositionY() const { return FPositionY; }
    std::int32_t Radius() const { return FRadius; }
    double StepX() const { return FStepX; }
    double StepY() const { return FStepY; }
    TColor FillColor() const { return FFillColor; }
    std::int32_t Number() const { return FNumber; }

    void SetPositionX(std::int32_t v) { FPositionX = v; }
    void SetPositionY(std::int32_t v) { FPositionY = v; }
    void SetRadius(std::int32_t v) { FRadius = v; }
    void SetStepX(double v) { FStepX = v; }
    void SetStepY(double v) { FStepY = v; }
    void SetFillColor(TColor v) { FFillColor = v; }
    void SetNumber(std::int32_t v) { FNumber = v; }

    // Brush colour := FillColor, pen width := 1; paints nothing.
    virtual void Draw(TCanvas& canvas);

protected:
    std::int32_t FPositionX = 0;
    std::int32_t FPositionY = 0;
    std::int32_t FRadius = 0;
    double FStepX = 0.0;
    double FStepY = 0.0;
    TColor FFillColor = clBlack;
    std::int32_t FNumber = 0;
};

// The market proper.
class TAgent : public TBaseShape {
public:
    // A disc in FillColor inside a red ring, both outlined by a solid green pen one
    // pixel wide. Markets 0 to 9 take their palette colour first; any other Number
    // keeps FillColor as it is.
    void Draw(TCanvas& canvas) override;
    // What Draw leaves behind without painting: the canvas's pen and brush, and the
    // palette colour.
    void DrawState(TCanvas& canvas);
    // The box Draw paints in, [Left, Right) x [Top, Bottom): its ring's and disc's,
    // their corners ordered as the canvas orders them, in 64 bits, as a market may
    // stand anywhere a 32-bit position reaches.
    struct TBox {
        std::int64_t Left, Top, Right, Bottom;
    };
    TBox DrawnBox() const;

    // Price := ProdKost * Customers / Customers^Skalenertrag, in extended precision.
    void CalcPrice(std::int32_t ProdKost, double Skalenertrag);

    // Each velocity component takes a random step of -1, 0 or +1 (x first, then y)
    // and is multiplied by Factor.
    void Jitter(double Factor);
};

// The colour of markets 0 to 9.
constexpr int kPaletteSize = 10;
constexpr TColor kMarketPalette[kPaletteSize] = {clSkyBlue, clBlue,    clYellow, clGreen, clTeal,
                                                 clNavy,    clLime,    clFuchsia, clAqua, clPurple};

// A colour for market n of any number, the palette's own for 0 to 9, for larger
// worlds further colours distinct from those and from each other.
TColor ExtendedMarketColor(int n);

}  // namespace orvalis
