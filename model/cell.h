// Location cells: the squares of the grid that covers the field. A cell knows its
// centre, its row and column, its distance to every market and the market it buys
// from, and draws itself as a small filled square. It names a market only by its
// index in the market list.
#pragma once

#include <cstdint>
#include <span>
#include <memory>

#include "model/agenten.h"
#include "platform/canvas.h"
#include "platform/color.h"
#include "platform/dynarray.h"

namespace orvalis {

// The market list as cells read it: market i at index i.
using TMarktSpan = std::span<const std::unique_ptr<TAgent>>;

// The cell's data and the basic drawing. Every field starts at zero.
class TBaseCell {
public:
    virtual ~TBaseCell() = default;

    // Index of the market the cell buys from; written only by the window's assignment.
    std::int32_t ChosenMarkt = 0;
    // Entry i: the whole-number distance from the centre to market i. The frame
    // writes them; while the markets stand still it leaves them as the frame that
    // measured them wrote them (a length changed between frames has them measured
    // again). Frames that paint on request leave them unwritten, and unsized, until
    // TWorld::WriteDistances, which sizes and writes the arrays the last frame found
    // as it found them (over anything written into those in between; an array
    // replaced or resized keeps what it holds).
    TDynArray<double> MarktDist;

    std::int32_t PositionX() const { return FPositionX; }
    std::int32_t PositionY() const { return FPositionY; }
    std::int32_t ReihPosY() const { return FReihPosY; }
    std::int32_t SpaltPosX() const { return FSpaltPosX; }
    double StepX() const { return FStepX; }
    double StepY() const { return FStepY; }
    std::int32_t Size() const { return FSize; }
    TColor FillColor() const { return FFillColor; }
    std::int32_t State() const { return FState; }
    std::int32_t Passed() const { return FPassed; }
    std::int32_t Distance() const { return FDistance; }
    std::int32_t MaxRente() const { return FMaxRente; }

    void SetPositionX(std::int32_t v) { FPositionX = v; }
    void SetPositionY(std::int32_t v) { FPositionY = v; }
    void SetReihPosY(std::int32_t v) { FReihPosY = v; }
    void SetSpaltPosX(std::int32_t v) { FSpaltPosX = v; }
    void SetStepX(double v) { FStepX = v; }
    void SetStepY(double v) { FStepY = v; }
    void SetSize(std::int32_t v) { FSize = v; }
    void SetFillColor(TColor v) { FFillColor = v; }
    void SetState(std::int32_t v) { FState = v; }
    void SetPassed(std::int32_t v) { FPassed = v; }
    void SetDistance(std::int32_t v) { FDistance = v; }
    void SetMaxRente(std::int32_t v) { FMaxRente = v; }

    // Pen width := 1; paints nothing.
    virtual void Draw(TCanvas& canvas);

protected:
    std::int32_t FPositionX = 0;
    std::int32_t FPositionY = 0;
    std::int32_t FReihPosY = 0;
    std::int32_t FSpaltPosX = 0;
    std::int32_t FSize = 0;
    double FStepX = 0.0;
    double FStepY = 0.0;
    TColor FFillColor = clBlack;
    std::int32_t FState = 0;
    std::int32_t FPassed = 0;
    std::int32_t FDistance = 0;
    std::int32_t FMaxRente = 0;
};

class TCell : public TBaseCell {
public:
    // The distance in whole pixels from the centre to (x, y): the Euclidean distance
    // rounded to the nearest whole number. Any two 32-bit points are measured
    // exactly, so the result can exceed the 32-bit range.
    std::int64_t DistanceTo(std::int32_t x, std::int32_t y) const;

    // Distance := MaxInt; MarktDist[i] := the distance to market i of the list.
    // MarktDist must have at least as many entries as the list; the rest stay as they are.
    void NextMarkt(TMarktSpan markts);

    // A square of edge 2 * Size around the centre, outlined black, filled in FillColor.
    void Draw(TCanvas& canvas) override;
};

}  // namespace orvalis
