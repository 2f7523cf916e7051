#include "steer/fast/frame_draw.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <emmintrin.h>

#include "steer/settings.h"

namespace orvalis {
namespace {

constexpr TPixel kEdge = PixelOf(clBlack);
constexpr TPixel kGround = PixelOf(clGreen);

// Square c spans the pixels GridCentre(c) - kCellSize ... GridCentre(c) + kCellSize
// - 1 along either axis (the canvas leaves out a rectangle's right and bottom
// edge), so its first pixel is kPitch c - 1, and the next square's edge covers its
// last. A row's colour of a square is written as two stores of four pixels.
constexpr int kPitch = kGridSpacing;
constexpr int kSide = 2 * kCellSize;
static_assert(GridCentre(0) - kCellSize == -1, "square c starts at kPitch c - 1");
static_assert(kPitch == 8 && kSide == kPitch + 2, "a square is two stores of four pixels and overlaps the next");

// One pixel row through the inside of row r of squares: x = 8c - 1 is the left
// edge of square c, 8c .. 8c + 6 its colour (the next square's edge covers its
// right edge), and the last square shows 8 pixels of colour and its right edge at
// 8 cols (8 being kPitch). Pixels from `width` on are not written. The squares
// from c on, one pixel at a time; colour(c) is square c's pixel.
template <class Pixel, class Colour>
void PaintRunFrom(int c, Pixel* row, int width, int cols, Colour colour, Pixel edgePixel) {
    for (; c < cols; ++c) {
        const bool last = c + 1 == cols;
        const int from = kPitch * c, to = std::min(width, from + (last ? kPitch : kPitch - 1));
        for (int x = from; x < to; ++x) row[x] = colour(c);
        const int edge = last ? kPitch * cols : kPitch * c + kPitch - 1;
        if (edge < width) row[edge] = edgePixel;
    }
}

void PaintRun(TPixel* row, int width, int cols, const TColor* colours) {
    int c = 0;
    for (; c + 1 < cols && kPitch * c + kPitch <= width; ++c) {
        const int p = int(PixelOf(colours[c]));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(row + kPitch * c), _mm_set1_epi32(p));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(row + kPitch * c + 4), _mm_set_epi32(int(kEdge), p, p, p));
    }
    PaintRunFrom(c, row, width, cols, [colours](int i) { return PixelOf(colours[i]); }, kEdge);
}

// The same in colour numbers, a square's 7 colour pixels and edge as one store.
void PaintRun(std::uint8_t* row, int width, int cols, const std::uint8_t* ids, std::uint8_t edge) {
    int c = 0;
    for (; c + 1 < cols && kPitch * c + kPitch <= width; ++c) {
        const std::uint64_t square = (std::uint64_t(ids[c]) * 0x0101010101010101u & 0x00FFFFFFFFFFFFFFu) |
                                     std::uint64_t(edge) << 56;
        std::memcpy(row + kPitch * c, &square, sizeof square);
    }
    PaintRunFrom(c, row, width, cols, [ids](int i) { return ids[i]; }, edge);
}

// The rows DrawCellSquares paints, from fromY to toY - 1, each row a run of one
// row of squares or of edge, or the row above again, then the background right of
// the squares; out says how: Edge(line, n), Above(y, line, n), Run(line, n, r),
// Ground(line + left, n) and Finished(y, line) once a row is done.
template <class Pixel, class Out>
void PaintSquareRows(Pixel* pixels, int width, int height, int rows, int cols, Out& out, int fromY, int toY) {
    const auto [ground, groundLeft, groundTop, groundRight, groundBottom, squares, squaresRight, squaresBottom] =
        PaintedBoxes(width, height, rows, cols);
    const int first = std::max(fromY, 0);
    for (int y = first; y < std::min(toY, height); ++y) {
        Pixel* const line = pixels + std::size_t(y) * std::size_t(width);
        int from = 0;
        if (y < squaresBottom) {
            const int r = std::min((y + 1) / kPitch, rows - 1);
            const int inSquare = y + 1 - kPitch * r;  // 0 and kSide - 1: the square's edges
            if (inSquare == 0 || inSquare == kSide - 1)
                out.Edge(line, std::size_t(squaresRight));
            else if (inSquare > 1 && y > first)
                out.Above(line, line - width, std::size_t(squaresRight));
            else
                out.Run(line, squaresRight, r);
            from = squaresRight;
        }
        if (ground && y >= groundTop && y < groundBottom) {
            const int left = std::max(from, groundLeft);
            if (left < groundRight) out.Ground(line + left, std::size_t(groundRight - left));
        }
        out.Finished(y, line);
    }
}

}  // namespace

TPaintedBoxes PaintedBoxes(int width, int height, int rows, int cols) {
    TPaintedBoxes b;
    // The background's box, its corners ordered as the canvas orders them, clipped.
    constexpr int g = kGroundInset;
    b.groundLeft = std::max(0, std::min(g, width)), b.groundRight = std::min(width, std::max(g, width));
    b.groundTop = std::max(0, std::min(g, height)), b.groundBottom = std::min(height, std::max(g, height));
    b.ground = std::min(g, width) != std::max(g, width) && std::min(g, height) != std::max(g, height);
    // Squares reach from x = -1 to 8 cols and from y = -1 to 8 rows.
    b.squares = rows > 0 && cols > 0;
    b.squaresRight = b.squares ? std::min(width, kPitch * cols + 1) : 0;
    b.squaresBottom = b.squares ? std::min(height, kPitch * rows + 1) : 0;
    return b;
}

bool PaintsEveryPixel(const TPaintedBoxes& b, int width, int height, std::int64_t left, std::int64_t top,
                      std::int64_t right, std::int64_t bottom) {
    left = std::max<std::int64_t>(left, 0), top = std::max<std::int64_t>(top, 0);
    right = std::min<std::int64_t>(right, width), bottom = std::min<std::int64_t>(bottom, height);
    if (left >= right || top >= bottom) return true;
    // What the squares leave of the box, right of them and below them, must lie in
    // the background's box.
    const auto inGround = [&](std::int64_t l, std::int64_t t, std::int64_t r, std::int64_t bt) {
        return l >= r || t >= bt ||
               (b.ground && l >= b.groundLeft && r <= b.groundRight && t >= b.groundTop && bt <= b.groundBottom);
    };
    return inGround(std::max<std::int64_t>(left, b.squaresRight), top, right, bottom) &&
           inGround(left, std::max<std::int64_t>(top, b.squaresBottom), std::min<std::int64_t>(right, b.squaresRight),
                    bottom);
}

void DrawCellSquares(TBitmap& surface, int rows, int cols, const TColor* colours, const TRowWriter& writer,
                     TBitmap* mirror, int fromY, int toY) {
    struct TOut {
        const TRowWriter& writer;
        TBitmap* mirror;
        int width, cols;
        const TColor* colours;
        void Edge(TPixel* line, std::size_t n) const { writer.fill(line, n, kEdge); }
        void Above(TPixel* line, const TPixel* above, std::size_t n) const { writer.copy(line, above, n); }
        void Run(TPixel* line, int n, int r) const {
            PaintRun(line, n, cols, colours + std::size_t(r) * std::size_t(cols));
        }
        void Ground(TPixel* from, std::size_t n) const { writer.fill(from, n, kGround); }
        void Finished(int y, const TPixel* line) const {
            if (mirror) writer.mirrorCopy(mirror->ScanLine(y), line, std::size_t(width));
        }
    } out{writer, mirror, surface.Width(), cols, colours};
    PaintSquareRows(surface.Bits(), surface.Width(), surface.Height(), rows, cols, out, fromY, toY);
}

void DrawCellSquareIds(std::uint8_t* ids, int width, int height, int rows, int cols, const std::uint8_t* cellIds,
                       std::uint8_t edge, std::uint8_t ground) {
    struct TOut {
        int cols;
        const std::uint8_t* cellIds;
        std::uint8_t edge, ground;
        void Edge(std::uint8_t* line, std::size_t n) const { std::memset(line, edge, n); }
        void Above(std::uint8_t* line, const std::uint8_t* above, std::size_t n) const { std::memcpy(line, above, n); }
        void Run(std::uint8_t* line, int n, int r) const {
            PaintRun(line, n, cols, cellIds + std::size_t(r) * std::size_t(cols), edge);
        }
        void Ground(std::uint8_t* from, std::size_t n) const { std::memset(from, ground, n); }
        void Finished(int, const std::uint8_t*) const {}
    } out{cols, cellIds, edge, ground};
    PaintSquareRows(ids, width, height, rows, cols, out, 0, height);
}

TSquaresPainting::TSquaresPainting(const TBitmap& surface, int rows, int cols, const std::vector<TColor>& colours,
                                   const TRowWriter& writer)
    : rows_(rows), cols_(cols), colours_(colours), writer_(writer) {
    const int width = surface.Width(), height = surface.Height();
    const TPaintedBoxes b = PaintedBoxes(width, height, rows, cols);
    // Right of the squares and below them: narrow strips, the background's pixels
    // among them painted over again.
    for (const auto& [left, top, right, bottom] :
         {std::array{b.squaresRight, 0, width, height}, std::array{0, b.squaresBottom, b.squaresRight, height}}) {
        if (left >= right || top >= bottom) continue;
        TKept& k = kept_.emplace_back(TKept{left, top, right, bottom, {}});
        k.pixels.reserve(std::size_t(right - left) * std::size_t(bottom - top));
        for (int y = top; y < bottom; ++y)
            k.pixels.insert(k.pixels.end(), surface.ScanLine(y) + left, surface.ScanLine(y) + right);
    }
}

template <class F>
bool TSquaresPainting::EachKeptRow(F f) const {
    for (const TKept& k : kept_) {
        const std::size_t w = std::size_t(k.right - k.left);
        for (int y = k.top; y < k.bottom; ++y)
            if (!f(y, k.left, k.pixels.data() + std::size_t(y - k.top) * w, w)) return false;
    }
    return true;
}

void TSquaresPainting::Paint(TBitmap& surface) const {
    EachKeptRow([&surface](int y, int left, const TPixel* row, std::size_t n) {
        std::copy_n(row, n, surface.ScanLine(y) + left);
        return true;
    });
    DrawCellSquares(surface, rows_, cols_, colours_.data(), writer_);
}

bool TSquaresPainting::PaintIds(std::uint8_t* ids, int width, int height,
                                const std::function<int(TPixel)>& numberOf) const {
    // Neighbouring cells mostly share a colour: one look-up for each run of them.
    std::vector<std::uint8_t> cellIds(colours_.size());
    int id = -1;
    for (std::size_t i = 0; i < colours_.size(); ++i) {
        if (i == 0 || colours_[i] != colours_[i - 1]) id = numberOf(PixelOf(colours_[i]));
        if (id < 0) return false;
        cellIds[i] = std::uint8_t(id);
    }
    const int edge = numberOf(kEdge), ground = numberOf(kGround);
    if (edge < 0 || ground < 0) return false;
    const bool kept = EachKeptRow([&](int y, int left, const TPixel* row, std::size_t n) {
        std::uint8_t* to = ids + std::size_t(y) * std::size_t(width) + std::size_t(left);
        for (std::size_t x = 0; x < n; ++x) {
            const int number = numberOf(row[x]);
            if (number < 0) return false;
            to[x] = std::uint8_t(number);
        }
        return true;
    });
    if (!kept) return false;
    DrawCellSquareIds(ids, width, height, rows_, cols_, cellIds.data(), std::uint8_t(edge), std::uint8_t(ground));
    return true;
}

}  // namespace orvalis
