/*
 * Clips a block against both bitmaps, then copies it row by row in an order that suits overlap, or
 * in one piece where its rows are whole.
 */
#include "platform/blockcopy.h"

#include <algorithm>
#include <cstring>

#include "platform/bitmap.h"

namespace orvalis {

void BitBlt(TBitmap& dest, std::int64_t destX, std::int64_t destY, std::int64_t width,
            std::int64_t height, const TBitmap& src, std::int64_t srcX, std::int64_t srcY,
            TRasterOp /*rop: SRCCOPY is the only one*/) {
    // Clip against both bitmaps' left and top edges ...
    auto clipLow = [&](std::int64_t& d, std::int64_t& s, std::int64_t& extent) {
        // Both corners move by the same cut, so pixels stay paired: destX -3, srcX 2 and width 10
        // become 0, 5 and 7.
        const std::int64_t cut = std::max<std::int64_t>({0, -d, -s});
        d += cut;
        s += cut;
        extent -= cut;
    };
    clipLow(destX, srcX, width);
    clipLow(destY, srcY, height);
    // ... and their right and bottom edges.
    width = std::min({width, std::int64_t(dest.Width()) - destX, std::int64_t(src.Width()) - srcX});
    height = std::min({height, std::int64_t(dest.Height()) - destY, std::int64_t(src.Height()) - srcY});
    // An extent clipped away altogether may be negative, so this must come before the casts to int
    // and size_t below.
    if (width <= 0 || height <= 0) return;
    // Going top down, a row would be overwritten before it is read as a source; memmove covers
    // overlap within a row.
    if (&dest == &src && destY > srcY) {  // overlapping rows: copy from the bottom up
        for (std::int64_t row = height - 1; row >= 0; --row)
            std::memmove(dest.ScanLine(int(destY + row)) + destX, src.ScanLine(int(srcY + row)) + srcX,
                         std::size_t(width) * sizeof(TPixel));
        return;
    }
    // Full-width rows lie end to end in both bitmaps. memcpy does not allow overlap, hence the
    // test for distinct bitmaps.
    if (destX == 0 && srcX == 0 && width == dest.Width() && width == src.Width() && &dest != &src) {
        std::memcpy(dest.ScanLine(int(destY)), src.ScanLine(int(srcY)),
                    std::size_t(width) * std::size_t(height) * sizeof(TPixel));
        return;
    }
    for (std::int64_t row = 0; row < height; ++row)
        std::memmove(dest.ScanLine(int(destY + row)) + destX, src.ScanLine(int(srcY + row)) + srcX,
                     std::size_t(width) * sizeof(TPixel));
}

void BitBlt(TCanvas& dest, std::int64_t destX, std::int64_t destY, std::int64_t width,
            std::int64_t height, const TCanvas& src, std::int64_t srcX, std::int64_t srcY,
            TRasterOp rop) {
    BitBlt(dest.Surface(), destX, destY, width, height, src.Surface(), srcX, srcY, rop);
}

}  // namespace orvalis
