// A picture kept for a GIF frame, 1 byte per pixel: the number of its colour in a
// table of the colours the pictures have shown so far. Keeping, comparing and
// reading pictures this way touches a quarter of the memory their pixels would.
// Pictures whose colours the table cannot take keep their pixels.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/bitmap.h"

namespace orvalis {

// Up to 256 colours, numbered as they first come. A number once given keeps its
// colour: pictures numbered earlier stay valid while later ones add colours.
class TGifColours {
public:
    TGifColours() { slots_.fill(-1); }
    // The number of colour p, a new one if it is new; -1 when all 256 are given.
    int IdOf(TPixel p);
    TPixel At(int id) const { return colours_[std::size_t(id)]; }

private:
    std::array<TPixel, 256> colours_{};
    std::array<std::int16_t, 1024> slots_;
    int count_ = 0;
};

// A picture kept as what paints it, painted when an encoder takes it.
class TGifPainting {
public:
    virtual ~TGifPainting() = default;
    // Paints every pixel of surface, a bitmap of the picture's size, whatever it holds.
    virtual void Paint(TBitmap& surface) const = 0;
    // The same straight as colour numbers in colours, one byte a pixel into ids;
    // scratch, a bitmap of the picture's size, may be painted on. False where colours
    // run out (ids and colours may then hold part of it).
    virtual bool PaintIds(TGifColours& colours, std::uint8_t* ids, TBitmap& scratch) const = 0;
};

struct TGifPicture {
    std::shared_ptr<const TGifColours> Colours;  // null: Pixels holds the picture
    std::vector<std::uint8_t> Ids;
    std::vector<TPixel> Pixels;

    // Takes count pixels, numbered in colours where it holds them all, else in a
    // fresh table put in colours' place, else as they are.
    void Take(const TPixel* from, std::size_t count, std::size_t width, std::shared_ptr<TGifColours>& colours);
    // The same for the picture that painting paints on scratch, a bitmap of its size.
    void Take(const TGifPainting& painting, TBitmap& scratch, std::shared_ptr<TGifColours>& colours);
    // The pixels, from the table where the picture is numbered.
    const TPixel* PixelsOf(std::vector<TPixel>& scratch) const;
};

}  // namespace orvalis
