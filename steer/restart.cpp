/*
 * Rebuilds the world in place: it is torn down, given its new market count and, if the picture has
 * been painted, whitened before FormCreate sets it up again.
 */
#include "steer/restart.h"

#include <algorithm>

#include "platform/rtl.h"

namespace orvalis {

void RebuildWorld(TWorld& world, int markets) {
    world.FormDestroy();
    world.SetMarketCount(markets);
    TImage& picture = world.Steering().ImagePaint();
    if (picture.Painted()) {
        picture.PaintWhenMade([](TBitmap& b) {
            std::fill(b.Bits(), b.Bits() + std::size_t(b.Width()) * std::size_t(b.Height()), PixelOf(clWhite));
        });
        picture.Invalidate();
    }
    world.FormCreate();
}

}  // namespace orvalis
