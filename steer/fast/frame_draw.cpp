#include "steer/fast/frame_draw.h"

#include <algorithm>
#include <emmintrin.h>

namespace orvalis {
namespace {

constexpr TPixel kEdge = PixelOf(clBlack);
constexpr TPixel kGround = PixelOf(clGreen);

// One pixel row through the inside of row r of squares: x = 8c - 1 is the left
// edge of square c, 8c .. 8c + 6 its colour (the next square's edge covers its
// right edge), and the last square shows 8 pixels of colour and its right edge at
// 8 cols. Pixels from `width` on are not written.
void PaintRun(TPixel* row, int width, int cols, const TColor* colours) {
    int c = 0;
    for (; c + 1 < cols && 8 * c + 8 <= width; ++c) {
        const int p = int(PixelOf(colours[c]));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(row + 8 * c), _mm_set1_epi32(p));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(row + 8 * c + 4), _mm_set_epi32(int(kEdge), p, p, p));
    }
    for (; c < cols; ++c) {
        const bool last = c + 1 == cols;
        const int from = 8 * c, to = std::min(width, from + (last ? 8 : 7));
        for (int x = from; x < to; ++x) row[x] = PixelOf(colours[c]);
        const int edge = last ? 8 * cols : 8 * c + 7;
        if (edge < width) row[edge] = kEdge;
    }
}

}  // namespace

void DrawCellSquares(TBitmap& surface, int rows, int cols, const TColor* colours, const TRowWriter& writer,
                     TBitmap* mirror, int fromY, int toY) {
    const int width = surface.Width(), height = surface.Height();
    // The background's box, its corners ordered as the canvas orders them, clipped.
    const int groundLeft = std::max(0, std::min(10, width)), groundRight = std::min(width, std::max(10, width));
    const int groundTop = std::max(0, std::min(10, height)), groundBottom = std::min(height, std::max(10, height));
    const bool ground = std::min(10, width) != std::max(10, width) && std::min(10, height) != std::max(10, height);
    // Squares reach from x = -1 to 8 cols and from y = -1 to 8 rows.
    const bool squares = rows > 0 && cols > 0;
    const int squaresRight = squares ? std::min(width, 8 * cols + 1) : 0;
    const int squaresBottom = squares ? std::min(height, 8 * rows + 1) : 0;
    const int first = std::max(fromY, 0);
    for (int y = first; y < std::min(toY, height); ++y) {
        TPixel* const line = surface.ScanLine(y);
        int from = 0;
        if (y < squaresBottom) {
            const int r = std::min((y + 1) / 8, rows - 1);
            const int inSquare = y + 1 - 8 * r;  // 0 and 9: the square's edges
            if (inSquare == 0 || inSquare == 9)
                writer.fill(line, std::size_t(squaresRight), kEdge);
            else if (inSquare > 1 && y > first)
                writer.copy(line, surface.ScanLine(y - 1), std::size_t(squaresRight));
            else
                PaintRun(line, squaresRight, cols, colours + std::size_t(r) * std::size_t(cols));
            from = squaresRight;
        }
        if (ground && y >= groundTop && y < groundBottom) {
            const int left = std::max(from, groundLeft);
            if (left < groundRight) writer.fill(line + left, std::size_t(groundRight - left), kGround);
        }
        if (mirror) writer.mirrorCopy(mirror->ScanLine(y), line, std::size_t(width));
    }
}

}  // namespace orvalis
