/*
 * Draws rectangles, ellipses and block copies on small bitmaps and compares the pixels with
 * pictures written as text. Surface supplies a bitmap whose pen and brush have known colours, and
 * Rows turns an area of it into strings, so a failure prints the shape that was drawn. The cases
 * dwell on the exclusive right and bottom bounds and on clipping at the edges, with some
 * coordinates beyond 32 bits.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/bitmap.h"
#include "platform/blockcopy.h"

namespace orvalis {
namespace {

// Three different colours, so that each pixel tells what painted it; white is also what a new
// bitmap holds.
constexpr TColor kPen = clBlack, kBrush = clRed, kBack = clWhite;

// The rows of a bitmap as text: '#' the pen, 'o' the brush, '.' untouched.
std::vector<std::string> Rows(const TBitmap& b, int x0, int y0, int w, int h) {
    std::vector<std::string> rows;
    for (int y = y0; y < y0 + h; ++y) {
        std::string row;
        for (int x = x0; x < x0 + w; ++x) {
            const TColor c = b.Pixel(x, y);
            // A colour that is none of the three becomes '?', which no expected picture contains,
            // so it fails the comparison.
            row += c == kPen ? '#' : c == kBrush ? 'o' : c == kBack ? '.' : '?';
        }
        rows.push_back(row);
    }
    return rows;
}

// A bitmap ready for drawing, with its pen and brush set to the colours that Rows knows.
struct Surface {
    explicit Surface(int w = 20, int h = 20) : bmp(w, h) {
        bmp.Canvas().Pen.Color = kPen;
        bmp.Canvas().Brush.Color = kBrush;
    }
    TBitmap bmp;
};

TEST(Bitmap, StartsWhiteAndKeepsPixelsWhenResized) {
    TBitmap b;
    b.SetWidth(4);
    b.SetHeight(3);
    EXPECT_EQ(b.Width(), 4);
    EXPECT_EQ(b.Height(), 3);
    EXPECT_EQ(b.Pixel(3, 2), clWhite);
    // Marks one pixel before the rows grow from 4 to 6 pixels; it must still be at (2, 1)
    // afterwards, which a plain copy of the memory would not ensure.
    b.ScanLine(1)[2] = PixelOf(clTeal);
    b.SetSize(6, 5);
    EXPECT_EQ(b.Pixel(2, 1), clTeal);
    EXPECT_EQ(b.Pixel(5, 4), clWhite);
    EXPECT_EQ(ColorOf(PixelOf(clSkyBlue)), clSkyBlue);
    EXPECT_EQ(PixelOf(RGB(1, 2, 3)), 0xFF010203u) << "stored as 0xFFRRGGBB";
}

TEST(CanvasRectangle, OutlinesInThePenAndFillsInTheBrushWithExclusiveBounds) {
    Surface s;
    // Covers x from 2 to 6 and y from 3 to 6: five columns and four rows, the outline included.
    s.bmp.Canvas().Rectangle(2, 3, 7, 7);
    const std::vector<std::string> expected = {
        "........", "........", "........", "..#####.", "..#ooo#.", "..#ooo#.", "..#####.", "........",
    };
    EXPECT_EQ(Rows(s.bmp, 0, 0, 8, 8), expected);
}

TEST(CanvasRectangle, SwappedBoundsAndClippingAtTheCorner) {
    Surface a, b;
    a.bmp.Canvas().Rectangle(7, 7, 2, 3);
    b.bmp.Canvas().Rectangle(2, 3, 7, 7);
    EXPECT_EQ(Rows(a.bmp, 0, 0, 20, 20), Rows(b.bmp, 0, 0, 20, 20));

    Surface c(5, 5);
    // Covers -1 to 2 both ways. The left and top edges fall outside, so the corner pixel (0, 0)
    // shows the brush, and the pen appears only in column 2 and row 2.
    c.bmp.Canvas().Rectangle(-1, -1, 3, 3);  // only the inside and the far edges show
    const std::vector<std::string> expected = {"oo#..", "oo#..", "###..", ".....", "....."};
    EXPECT_EQ(Rows(c.bmp, 0, 0, 5, 5), expected);
    // Only the top edge, at y = 3, crosses the bitmap; the row below it belongs to the inside.
    c.bmp.Canvas().Rectangle(-100, 3, 100, 1000);  // far outside on three sides
    EXPECT_EQ(Rows(c.bmp, 0, 3, 5, 2), (std::vector<std::string>{"#####", "ooooo"}));
    c.bmp.Canvas().Rectangle(4, 4, 4, 9);  // empty box draws nothing
}

TEST(CanvasRectangle, ClearPenFillsTheWholeBox) {
    Surface s(6, 6);
    // Without an outline the brush also takes the border pixels: x from 1 to 3 and y from 1 to 2.
    s.bmp.Canvas().Pen.Style = psClear;
    s.bmp.Canvas().Rectangle(1, 1, 4, 3);
    EXPECT_EQ(Rows(s.bmp, 0, 0, 5, 4), (std::vector<std::string>{".....", ".ooo.", ".ooo.", "....."}));
}

TEST(CanvasEllipse, HasTheClassicShapeInTenAndSixPixelBoxes) {
    // The exact outline for each box size. Boxes of 1 and 2 pixels have no inside and are all pen.
    const struct {
        int size;
        std::vector<std::string> rows;
    } cases[] = {
        {10,
         {"...####...", "..#oooo#..", ".#oooooo#.", "#oooooooo#", "#oooooooo#", "#oooooooo#", "#oooooooo#",
          ".#oooooo#.", "..#oooo#..", "...####..."}},
        {6, {"..##..", ".#oo#.", "#oooo#", "#oooo#", ".#oo#.", "..##.."}},
        {3, {".#.", "#o#", ".#."}},
        {2, {"##", "##"}},
        {1, {"#"}},
    };
    for (const auto& c : cases) {
        Surface s;
        // The box starts at different x and y, so an exchange of the two axes would show.
        s.bmp.Canvas().Ellipse(4, 5, 4 + c.size, 5 + c.size);
        EXPECT_EQ(Rows(s.bmp, 4, 5, c.size, c.size), c.rows) << c.size << " x " << c.size;
        // Nothing outside the box.
        EXPECT_EQ(Rows(s.bmp, 3, 4, 1, c.size + 2), std::vector<std::string>(c.size + 2, "."));
        // The columns just left and right of the box are read from one row above it to one row
        // below.
        EXPECT_EQ(Rows(s.bmp, 4 + c.size, 4, 1, c.size + 2), std::vector<std::string>(c.size + 2, "."));
    }
}

TEST(CanvasEllipse, IsSymmetricAndConvexInOtherBoxes) {
    // Odd and even sizes in every combination, since the centre lies on a pixel for one and
    // between two pixels for the other. The largest box ends at x = 18 and y = 14, well inside the
    // 24-pixel surface.
    for (int w = 1; w <= 17; ++w) {
        for (int h = 1; h <= 13; ++h) {
            Surface s(24, 24);
            s.bmp.Canvas().Ellipse(2, 2, 2 + w, 2 + h);
            const auto rows = Rows(s.bmp, 2, 2, w, h);
            for (int y = 0; y < h; ++y) {
                const std::string& r = rows[std::size_t(y)];
                EXPECT_EQ(r, std::string(r.rbegin(), r.rend())) << w << "x" << h << " row " << y;
                EXPECT_EQ(r, rows[std::size_t(h - 1 - y)]) << w << "x" << h << " row " << y;
                const auto first = r.find_first_not_of('.'), last = r.find_last_not_of('.');
                // Has to stop the test, because substr below would throw if the row had no painted
                // pixel.
                ASSERT_NE(first, std::string::npos) << w << "x" << h << ": every row is reached";
                // No untouched pixel between the first and the last painted one, so the row is a
                // single unbroken run.
                EXPECT_EQ(r.substr(first, last - first + 1).find('.'), std::string::npos);
                EXPECT_EQ(r[first], '#');
            }
            EXPECT_NE(rows[0].find('#'), std::string::npos);
        }
    }
}

TEST(CanvasEllipse, ClipsToTheSurfaceLikeTheSameShapeUnclipped) {
    Surface whole(30, 30), clipped(10, 10);
    // The same ellipse moved by 10 both ways, so pixel (0, 0) of the clipped bitmap corresponds to
    // (10, 10) here.
    whole.bmp.Canvas().Ellipse(10 - 5, 10 - 5, 10 + 5, 10 + 5);
    clipped.bmp.Canvas().Ellipse(-5, -5, 5, 5);
    EXPECT_EQ(Rows(clipped.bmp, 0, 0, 5, 5), Rows(whole.bmp, 10, 10, 5, 5));
    // Far away or huge boxes neither crash nor paint.
    clipped.bmp.Canvas().Ellipse(-3'000'000'000LL, 4, -2'999'999'990LL, 14);
    // This box straddles 2^31 = 2147483648, so coordinates cut down to 32 bits would wrap to
    // negative values.
    clipped.bmp.Canvas().Ellipse(2'147'483'640LL, 2'147'483'640LL, 2'147'483'650LL, 2'147'483'650LL);
    EXPECT_EQ(Rows(clipped.bmp, 5, 5, 5, 5), std::vector<std::string>(5, "....."));
}

TEST(BlockCopy, CopiesTheBlockClippedToBothBitmaps) {
    TBitmap src(4, 3), dst(5, 5);
    // Red holds x and green holds y, so each pixel names its own place in the source and a shifted
    // copy cannot pass.
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 4; ++x) src.ScanLine(y)[x] = PixelOf(RGB(std::uint8_t(x), std::uint8_t(y), 9));
    BitBlt(dst, 0, 0, 4, 3, src, 0, 0, SRCCOPY);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 4; ++x) EXPECT_EQ(dst.Pixel(x, y), src.Pixel(x, y));
    EXPECT_EQ(dst.Pixel(4, 0), clWhite);

    TBitmap moved(5, 5);
    // Source row 0 would land on y = -1 and is lost, so (3, 0) receives source pixel (0, 1). Row 2
    // would need source row 3, which does not exist, and stays white.
    BitBlt(moved.Canvas(), 3, -1, 10, 10, src.Canvas(), 0, 0, SRCCOPY);
    EXPECT_EQ(moved.Pixel(3, 0), src.Pixel(0, 1));
    EXPECT_EQ(moved.Pixel(4, 1), src.Pixel(1, 2));
    EXPECT_EQ(moved.Pixel(3, 2), clWhite);
    EXPECT_EQ(moved.Pixel(2, 0), clWhite);
    BitBlt(moved, 0, 0, 5, 5, src, 7, 0, SRCCOPY);  // source block outside: nothing
    EXPECT_EQ(moved.Pixel(0, 0), clWhite);
}

}  // namespace
}  // namespace orvalis
