// A 32-bit off-screen bitmap with its canvas.
//
// Pixels are stored row by row, top row first, each as 0xFFRRGGBB in memory order
// B, G, R, A: the layout of a 32-bit device-independent bitmap, which a window can
// show without converting it. A bitmap grows or shrinks with its width and height;
// new pixels are white.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/canvas.h"
#include "platform/color.h"

namespace orvalis {

using TPixel = std::uint32_t;

// The stored pixel of a colour, and back.
constexpr TPixel PixelOf(TColor c) {
    return 0xFF000000u | (TPixel(GetRValue(c)) << 16) | (TPixel(GetGValue(c)) << 8) | GetBValue(c);
}
constexpr TColor ColorOf(TPixel p) {
    return RGB(std::uint8_t(p >> 16), std::uint8_t(p >> 8), std::uint8_t(p));
}

class TBitmap {
public:
    TBitmap();
    TBitmap(int width, int height);
    TBitmap(const TBitmap&) = delete;
    TBitmap& operator=(const TBitmap&) = delete;

    int Width() const { return width_; }
    int Height() const { return height_; }
    void SetWidth(int width) { Resize(width, height_); }
    void SetHeight(int height) { Resize(width_, height); }
    void SetSize(int width, int height) { Resize(width, height); }

    TCanvas& Canvas() { return canvas_; }

    TPixel* ScanLine(int y) { return pixels_.data() + std::size_t(y) * std::size_t(width_); }
    const TPixel* ScanLine(int y) const { return pixels_.data() + std::size_t(y) * std::size_t(width_); }
    TPixel* Bits() { return pixels_.data(); }
    const TPixel* Bits() const { return pixels_.data(); }
    // Bytes from one row to the next.
    std::size_t Stride() const { return std::size_t(width_) * sizeof(TPixel); }

    TColor Pixel(int x, int y) const { return ColorOf(ScanLine(y)[x]); }

private:
    void Resize(int width, int height);

    int width_ = 0;
    int height_ = 0;
    std::vector<TPixel> pixels_;
    TCanvas canvas_;
};

}  // namespace orvalis
