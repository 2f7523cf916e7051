// An animated GIF made frame by frame from bitmaps, each frame encoded and handed on
// as it comes, so that memory does not grow with the number of frames.
//
// The first frame is stored whole; every later one only as the rectangle in which it
// differs from the frame before, with the pixels that stay the same transparent, so
// a still picture costs a few bytes per frame. Each frame carries a colour table of
// its own with the colours it uses; a GIF holds every picture of up to 256 colours
// exactly, as long as no later frame brings more than 255 in its rectangle. The animation loops forever.
// The same frames give the same bytes.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/bitmap.h"

namespace orvalis {

class TGifEncoder {
public:
    // Where the bytes go; false stops the encoder (Error() then is empty: the
    // writer knows why).
    using TWrite = std::function<bool(std::string_view)>;

    explicit TGifEncoder(TWrite write);
    ~TGifEncoder();
    TGifEncoder(const TGifEncoder&) = delete;
    TGifEncoder& operator=(const TGifEncoder&) = delete;

    // Adds the picture as the next frame, shown for delay hundredths of a second
    // (0 ... 65535). The first frame fixes the animation's size; a later picture of
    // another size, or a frame with too many colours, is refused with Error().
    bool AddFrame(const TBitmap& picture, int delay);
    // Ends the animation; at least one frame must have been added.
    bool Finish();

    std::int64_t Frames() const { return frames_; }
    const std::string& Error() const { return error_; }

private:
    struct TGif;
    bool Start(int width, int height);
    bool Flush();
    bool Fail(std::string what);

    TWrite write_;
    std::unique_ptr<TGif> gif_;
    std::string pending_;       // encoded bytes not yet handed on
    std::vector<TPixel> last_;  // the frame before
    int width_ = 0, height_ = 0;
    std::int64_t frames_ = 0;
    bool failed_ = false;
    std::string error_;
};

// The delay of frame number index (from 0) of an animation shown at ms milliseconds
// per frame, in hundredths of a second: each frame starts at the nearest hundredth
// (ties to even) of index x ms, so that the frames keep ms on average.
int GifDelay(std::int64_t index, int ms);

}  // namespace orvalis
