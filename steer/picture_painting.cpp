#include "steer/picture_painting.h"

#include <algorithm>

namespace orvalis {

namespace {

// A market's box on a surface of width x height, clipped; empty boxes have
// right <= left or bottom <= top.
struct TClipped {
    int left, top, right, bottom;
};
TClipped Clip(const TAgent& m, int width, int height) {
    const TAgent::TBox b = m.DrawnBox();
    return {int(std::clamp<std::int64_t>(b.Left, 0, width)), int(std::clamp<std::int64_t>(b.Top, 0, height)),
            int(std::clamp<std::int64_t>(b.Right, 0, width)), int(std::clamp<std::int64_t>(b.Bottom, 0, height))};
}

}  // namespace

void TPicturePainting::Paint(TBitmap& surface) const {
    squares_.Paint(surface);
    for (TAgent& m : markets_) m.Draw(surface.Canvas());
}

bool TPicturePainting::PaintIds(TGifColours& colours, std::uint8_t* ids, TBitmap& scratch) const {
    const int width = scratch.Width(), height = scratch.Height();
    if (!squares_.PaintIds(ids, width, height, [&colours](TPixel p) { return colours.IdOf(p); })) return false;
    // The markets are drawn as pixels on what lies under their boxes, every box
    // filled before any market is drawn and read back after all are, as they may
    // overlap.
    auto eachPixel = [&](auto&& at) {
        for (const TAgent& m : markets_) {
            const TClipped c = Clip(m, width, height);
            for (int y = c.top; y < c.bottom; ++y)
                for (int x = c.left; x < c.right; ++x)
                    if (!at(scratch.ScanLine(y)[x], ids[std::size_t(y) * std::size_t(width) + std::size_t(x)]))
                        return false;
        }
        return true;
    };
    eachPixel([&colours](TPixel& p, std::uint8_t id) { return p = colours.At(id), true; });
    for (TAgent& m : markets_) m.Draw(scratch.Canvas());
    return eachPixel([&colours](TPixel p, std::uint8_t& id) {
        const int n = colours.IdOf(p);
        id = std::uint8_t(n);
        return n >= 0;
    });
}

}  // namespace orvalis
