// The background and the cell squares of a frame, painted as their final pixels.
//
// The reference frame paints the green background rectangle from (10, 10) to the
// bitmap's far corner, then every cell's square, row by row and in a row column by
// column: a black outline around the cell's colour, 10 x 10 pixels from
// (8c - 1, 8r - 1). Squares overlap by two pixels, and of all squares covering a
// pixel the one painted last, with the largest row and then the largest column,
// decides it. So every pixel row belongs to one row of squares: a black edge, or a
// run of the squares' colours between black edges that repeats down the square.
// Pixels that neither background nor square covers keep what they had.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "platform/bitmap.h"

namespace orvalis {

// How rows of pixels are written: p[0 .. n) := value, and to[0 .. n) := from[0 .. n)
// (rows that do not overlap); the mirror's rows by mirrorCopy (the same, or one that
// stores past the caches).
struct TRowWriter {
    void (*fill)(std::uint32_t* p, std::size_t n, std::uint32_t value);
    void (*copy)(std::uint32_t* to, const std::uint32_t* from, std::size_t n);
    void (*mirrorCopy)(std::uint32_t* to, const std::uint32_t* from, std::size_t n);
};

// What DrawCellSquares paints on a surface: the background's box (where ground is
// set) and the squares, from the surface's top left corner to squaresRight and
// squaresBottom (where squares is set), all clipped.
struct TPaintedBoxes {
    bool ground;
    int groundLeft, groundTop, groundRight, groundBottom;
    bool squares;
    int squaresRight, squaresBottom;
};
TPaintedBoxes PaintedBoxes(int width, int height, int rows, int cols);
// Whether DrawCellSquares over the whole surface paints every pixel of the box
// [left, right) x [top, bottom) that lies on the surface.
bool PaintsEveryPixel(const TPaintedBoxes& boxes, int width, int height, std::int64_t left, std::int64_t top,
                      std::int64_t right, std::int64_t bottom);

// Paints the background and the squares of a rows x cols grid of cells centred at
// (8c + 4, 8r + 4) with edge 10, colours[r * cols + c] inside square (r, c), in the
// pixel rows fromY .. toY - 1. The pixels are those of the canvas's Rectangle with a
// solid pen. Each finished row, whole, is also copied into the same row of mirror
// (a bitmap of the surface's size) if one is given.
void DrawCellSquares(TBitmap& surface, int rows, int cols, const TColor* colours, const TRowWriter& writer,
                     TBitmap* mirror = nullptr, int fromY = 0, int toY = 1 << 30);
// The same over a whole picture of width x height kept as colour numbers, one byte
// a pixel: cellIds[r * cols + c] the number of cell (r, c)'s colour, edge and ground
// those of the outlines and the background.
void DrawCellSquareIds(std::uint8_t* ids, int width, int height, int rows, int cols, const std::uint8_t* cellIds,
                       std::uint8_t edge, std::uint8_t ground);

// What DrawCellSquares over the whole of a surface leaves on it now, kept to be
// painted later on a surface of the same size, on any thread: the grid's colours and
// the pixels that neither background nor squares cover.
class TSquaresPainting {
public:
    TSquaresPainting(const TBitmap& surface, int rows, int cols, const std::vector<TColor>& colours,
                     const TRowWriter& writer);
    void Paint(TBitmap& surface) const;
    // The same as colour numbers, one byte a pixel, on a picture of the surface's
    // size: numberOf(pixel) gives a colour's number, or -1 where it has none, and
    // then this is false.
    bool PaintIds(std::uint8_t* ids, int width, int height, const std::function<int(TPixel)>& numberOf) const;

private:
    // A box of the surface's pixels, row by row.
    struct TKept {
        int left, top, right, bottom;
        std::vector<TPixel> pixels;
    };
    // f(y, left, pixels, n) for every row of the kept boxes, until it is false.
    template <class F>
    bool EachKeptRow(F f) const;

    int rows_, cols_;
    std::vector<TColor> colours_;
    TRowWriter writer_;
    std::vector<TKept> kept_;
};

}  // namespace orvalis
