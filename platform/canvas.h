// The drawing surface of a bitmap: a pen for outlines, a solid brush for insides,
// and the two shapes the program draws.
//
// Both shapes take a box by its left, top, right and bottom; the right and the bottom
// bound are exclusive. The outline is one pixel wide in the pen's colour, the inside
// is filled with the brush's colour, and whatever falls outside the bitmap is clipped.
// A box given with right < left or bottom < top is taken with its bounds swapped.
#pragma once

#include <cstdint>

#include "platform/color.h"

namespace orvalis {

class TBitmap;

enum class TPenStyle : std::uint8_t { psSolid, psClear };
using enum TPenStyle;

struct TPen {
    TColor Color = clBlack;
    int Width = 1;
    TPenStyle Style = psSolid;
};

struct TBrush {
    TColor Color = clWhite;
};

class TCanvas {
public:
    explicit TCanvas(TBitmap& surface) : surface_(surface) {}
    TCanvas(const TCanvas&) = delete;
    TCanvas& operator=(const TCanvas&) = delete;

    TPen Pen;
    TBrush Brush;

    void Rectangle(std::int64_t x1, std::int64_t y1, std::int64_t x2, std::int64_t y2);
    // The ellipse inscribed in the box. Box sides are limited to 2^30 pixels.
    void Ellipse(std::int64_t x1, std::int64_t y1, std::int64_t x2, std::int64_t y2);

    TBitmap& Surface() { return surface_; }
    const TBitmap& Surface() const { return surface_; }

private:
    TBitmap& surface_;
};

}  // namespace orvalis
