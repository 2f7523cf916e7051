// The bytes of an animated GIF's parts: the header, which fixes the size and loops
// the animation for ever, each frame, and the trailer. A frame is independent of the
// others' bytes: it needs only its picture and the one before, so frames can be
// encoded in any order, or at once, and give the same bytes.
#pragma once

#include <string>
#include <vector>

#include "platform/bitmap.h"
#include "files/gif_lzw.h"
#include "files/gif_picture.h"

namespace orvalis {

// "GIF89a", the screen of width x height without a colour table, and the loop.
std::string GifHeader(int width, int height);
inline constexpr char kGifTrailer = ';';

class TGifFrameCoder {
public:
    // Appends to out the frame of picture now (width x height pixels, row by row),
    // shown for delay hundredths of a second. With before (the frame before) only the
    // rectangle that changed is stored, its unchanged pixels transparent; without it
    // the whole picture. False, with error saying why, for more colours than a frame's
    // table holds.
    bool Encode(const TPixel* now, const TPixel* before, int width, int height, int delay, std::string& out,
                std::string& error);
    // The same for pictures kept as colour numbers; the same pixels give the same bytes.
    bool Encode(const TGifPicture& now, const TGifPicture* before, int width, int height, int delay, std::string& out,
                std::string& error);

private:
    TGifLzw lzw_;
    std::vector<std::uint8_t> indices_;
    std::vector<TPixel> nowPixels_, beforePixels_;  // pictures that keep no numbers, as pixels
};

}  // namespace orvalis
