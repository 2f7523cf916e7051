// Copying a block of pixels from one bitmap to another.
#pragma once

#include <cstdint>

namespace orvalis {

class TBitmap;
class TCanvas;

enum class TRasterOp : std::uint8_t { SRCCOPY };
using enum TRasterOp;

// Copies the block of width x height pixels at (srcX, srcY) of the source to
// (destX, destY) of the destination; with SRCCOPY the source pixels replace the
// destination's. Only the part that lies inside both bitmaps is copied.
void BitBlt(TBitmap& dest, std::int64_t destX, std::int64_t destY, std::int64_t width,
            std::int64_t height, const TBitmap& src, std::int64_t srcX, std::int64_t srcY,
            TRasterOp rop);
void BitBlt(TCanvas& dest, std::int64_t destX, std::int64_t destY, std::int64_t width,
            std::int64_t height, const TCanvas& src, std::int64_t srcX, std::int64_t srcY,
            TRasterOp rop);

}  // namespace orvalis
