#include "platform/canvas.h"

#include <algorithm>
#include <utility>

#include "platform/bitmap.h"

namespace orvalis {
namespace {

using i64 = std::int64_t;
using i128 = __int128;

struct Box {
    i64 left, top, right, bottom;  // right and bottom exclusive
};

Box Normalised(i64 x1, i64 y1, i64 x2, i64 y2) {
    if (x2 < x1) std::swap(x1, x2);
    if (y2 < y1) std::swap(y1, y2);
    return {x1, y1, x2, y2};
}

// Fills pixels [x1, x2) of one row, clipped to the bitmap's width.
void FillSpan(TBitmap& bmp, i64 y, i64 x1, i64 x2, TPixel p) {
    x1 = std::max<i64>(x1, 0);
    x2 = std::min<i64>(x2, bmp.Width());
    if (x1 >= x2) return;
    std::fill(bmp.ScanLine(int(y)) + x1, bmp.ScanLine(int(y)) + x2, p);
}

void PlotClipped(TBitmap& bmp, i64 y, i64 x, TPixel p) {
    if (x >= 0 && x < bmp.Width()) bmp.ScanLine(int(y))[x] = p;
}

// The pixels of an ellipse inscribed in a box W wide and H high. Offsets from the
// box's centre are counted in half pixels, so that a pixel's offset is a whole number
// DX = 2x - (W - 1) and DY = 2y - (H - 1); A = W - 1 and B = H - 1 are the doubled
// radii. A pixel belongs to the ellipse when it lies in the central column or row,
// or when the curve, rounded to the nearest pixel row (or column), still reaches it;
// a curve exactly half-way between two pixels stays on the inner one. The test is
// exact in whole numbers.
class EllipseShape {
public:
    EllipseShape(i64 w, i64 h) : A_(w - 1), B_(h - 1) {}

    // The largest |DX| that row DY holds; -1 for a row outside the box.
    i64 HalfSpan(i64 dy) const {
        const i64 b = dy < 0 ? -dy : dy;
        if (b > B_) return -1;
        // Candidates |DX| = A - 2j; Contains is monotone in |DX|, and true at the
        // smallest candidate (central column).
        i64 lo = 0, hi = A_ / 2;  // j: Contains(A - 2*hi) holds, search the least j
        if (Contains(A_, b)) return A_;
        while (hi - lo > 1) {
            const i64 mid = lo + (hi - lo) / 2;
            if (Contains(A_ - 2 * mid, b))
                hi = mid;
            else
                lo = mid;
        }
        return A_ - 2 * hi;
    }

private:
    bool Contains(i64 a, i64 b) const {
        if (a <= 1 || b <= 1) return true;
        const i128 A2 = i128(A_) * A_, B2 = i128(B_) * B_;
        const i128 bm = b - 1, am = a - 1;
        if (bm * bm * A2 < B2 * (A2 - i128(a) * a)) return true;
        return am * am * B2 < A2 * (B2 - i128(b) * b);
    }

    i64 A_, B_;
};

}  // namespace

void TCanvas::Rectangle(i64 x1, i64 y1, i64 x2, i64 y2) {
    const Box box = Normalised(x1, y1, x2, y2);
    if (box.left == box.right || box.top == box.bottom) return;
    TBitmap& bmp = surface_;
    const TPixel pen = PixelOf(Pen.Color), brush = PixelOf(Brush.Color);
    const bool outline = Pen.Style == psSolid;
    const i64 yFrom = std::max<i64>(box.top, 0), yTo = std::min<i64>(box.bottom, bmp.Height());
    for (i64 y = yFrom; y < yTo; ++y) {
        if (outline && (y == box.top || y == box.bottom - 1)) {
            FillSpan(bmp, y, box.left, box.right, pen);
            continue;
        }
        if (outline) {
            PlotClipped(bmp, y, box.left, pen);
            FillSpan(bmp, y, box.left + 1, box.right - 1, brush);
            PlotClipped(bmp, y, box.right - 1, pen);
        } else {
            FillSpan(bmp, y, box.left, box.right, brush);
        }
    }
}

void TCanvas::Ellipse(i64 x1, i64 y1, i64 x2, i64 y2) {
    const Box box = Normalised(x1, y1, x2, y2);
    const i64 w = box.right - box.left, h = box.bottom - box.top;
    constexpr i64 kMaxSide = i64(1) << 30;
    if (w == 0 || h == 0 || w > kMaxSide || h > kMaxSide) return;
    TBitmap& bmp = surface_;
    const TPixel pen = PixelOf(Pen.Color), brush = PixelOf(Brush.Color);
    const bool outline = Pen.Style == psSolid;
    const EllipseShape shape(w, h);
    const i64 yFrom = std::max<i64>(box.top, 0), yTo = std::min<i64>(box.bottom, bmp.Height());
    if (yFrom >= yTo) return;
    // Pixel columns of a row from its half span: |2x - (W - 1)| <= s.
    auto first = [&](i64 s) { return box.left + (w - 1 - s) / 2; };
    auto last = [&](i64 s) { return box.left + (w - 1 + s) / 2; };
    i64 above = shape.HalfSpan(2 * (yFrom - 1 - box.top) - (h - 1));
    i64 here = shape.HalfSpan(2 * (yFrom - box.top) - (h - 1));
    for (i64 y = yFrom; y < yTo; ++y) {
        const i64 below = shape.HalfSpan(2 * (y + 1 - box.top) - (h - 1));
        const i64 l = first(here), r = last(here);
        if (!outline) {
            FillSpan(bmp, y, l, r + 1, brush);
        } else {
            // Outline: the row's ends, and every pixel that the row above or below
            // does not hold.
            const i64 inner = std::min(above, below);
            if (inner < 0 || r - l < 2) {
                FillSpan(bmp, y, l, r + 1, pen);
            } else {
                const i64 il = std::max(first(inner), l + 1), ir = std::min(last(inner), r - 1);
                FillSpan(bmp, y, l, il, pen);
                FillSpan(bmp, y, il, ir + 1, brush);
                FillSpan(bmp, y, ir + 1, r + 1, pen);
            }
        }
        above = here;
        here = below;
    }
}

}  // namespace orvalis
