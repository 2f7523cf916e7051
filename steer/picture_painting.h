// The picture of a world that paints on request as it would show it now, kept as
// what paints it: the last frame's background and squares, the few pixels they
// leave uncovered, and copies of the markets, drawn over them. An encoding thread
// paints it later, as pixels or straight as colour numbers, while the frames go on.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "model/agenten.h"
#include "files/gif_picture.h"
#include "steer/fast/frame_draw.h"

namespace orvalis {

class TPicturePainting final : public TGifPainting {
public:
    TPicturePainting(TSquaresPainting squares, std::vector<TAgent> markets)
        : squares_(std::move(squares)), markets_(std::move(markets)) {}

    void Paint(TBitmap& surface) const override;
    bool PaintIds(TGifColours& colours, std::uint8_t* ids, TBitmap& scratch) const override;

private:
    TSquaresPainting squares_;
    // Drawing a market sets its colour from the palette, as the frame's drawing
    // already did: the copies come out as they went in.
    mutable std::vector<TAgent> markets_;
};

}  // namespace orvalis
