/*
 * Replaces the pixel store when the size changes, carrying over the top-left block that both sizes
 * share.
 */
#include "platform/bitmap.h"

#include <algorithm>

namespace orvalis {

TBitmap::TBitmap() : canvas_(*this) {}

TBitmap::TBitmap(int width, int height) : canvas_(*this) { Resize(width, height); }

void TBitmap::Resize(int width, int height) {
    width = std::max(width, 0);
    height = std::max(height, 0);
    if (width == width_ && height == height_) return;
    std::vector<TPixel> next(std::size_t(width) * std::size_t(height), PixelOf(clWhite));
    const int keepW = std::min(width, width_);
    const int keepH = std::min(height, height_);
    // ScanLine steps by the old width_ here, so the members may change only after this copy.
    for (int y = 0; y < keepH; ++y)
        std::copy_n(ScanLine(y), keepW, next.data() + std::size_t(y) * std::size_t(width));
    pixels_ = std::move(next);
    width_ = width;
    height_ = height;
}

}  // namespace orvalis
