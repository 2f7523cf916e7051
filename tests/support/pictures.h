// The pictures the programs write, read back for the tests: a PNG's pixels and an
// animated GIF opened from memory, its frames as a viewer shows them.
#pragma once

#include <gif_lib.h>

#include <cstddef>
#include <string>
#include <vector>

#include "platform/color.h"

namespace testpic {

// RGB pixels, three bytes each, row by row.
struct TRgbImage {
    int Width = 0, Height = 0;
    std::vector<unsigned char> Rgb;
    bool operator==(const TRgbImage&) const = default;
    orvalis::TColor At(int x, int y) const {
        const unsigned char* p = &Rgb[(std::size_t(y) * std::size_t(Width) + std::size_t(x)) * 3];
        return orvalis::RGB(p[0], p[1], p[2]);
    }
};

// An empty image, with error saying why, where bytes hold no PNG.
TRgbImage DecodePng(const std::string& bytes, std::string& error);

// The GIF in bytes, read whole (DGifSlurp); nullptr, with error saying why, where it
// cannot be. The caller closes it with DGifCloseFile.
GifFileType* ReadGif(const std::string& bytes, std::string& error);

struct TGifFrames {
    std::vector<TRgbImage> Frames;  // each as shown, the frames before under it
    std::vector<int> Delays;        // hundredths of a second
    std::vector<int> Disposals;     // each frame's disposal mode
};

// Every frame drawn over the ones before, transparent pixels left as they were.
TGifFrames DecodeGif(const std::string& bytes, std::string& error);

}  // namespace testpic
