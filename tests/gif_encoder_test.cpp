// The GIF encoder keeps every pixel of pictures of up to 256 colours, stores a frame
// that changes nothing as one pixel, and refuses what a GIF cannot hold instead of
// writing it wrong.
#include <gif_lib.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "files/gif_encoder.h"
#include "tests/support/gif_reference.h"
#include "tests/support/pictures.h"

namespace orvalis {
namespace {

// A picture whose pixel (x, y) has colour number x + width * y mod colours.
void Paint(TBitmap& b, int colours, int shift) {
    for (int y = 0; y < b.Height(); ++y)
        for (int x = 0; x < b.Width(); ++x)
            b.ScanLine(y)[x] = 0xFF000000u | TPixel(((x + b.Width() * y + shift) % colours) * 0x010203u);
}

TEST(GifEncoder, KeepsEveryPixelAndStoresAStillFrameAsOnePixel) {
    std::string out;
    TGifEncoder gif([&](std::string_view b) { out.append(b); return true; });
    TBitmap first(32, 8), second(32, 8);
    Paint(first, 256, 0);
    Paint(second, 256, 0);
    second.ScanLine(3)[5] = 0xFF123456u;
    ASSERT_TRUE(gif.AddFrame(first, 5));
    ASSERT_TRUE(gif.AddFrame(second, 5));
    ASSERT_TRUE(gif.AddFrame(second, 7));
    ASSERT_TRUE(gif.Finish());

    std::string error;
    GifFileType* d = testpic::ReadGif(out, error);
    ASSERT_NE(d, nullptr) << error;
    int err = 0;
    ASSERT_EQ(d->ImageCount, 3);
    const SavedImage& whole = d->SavedImages[0];
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 32; ++x) {
            const GifColorType c = whole.ImageDesc.ColorMap->Colors[whole.RasterBits[y * 32 + x]];
            EXPECT_EQ(0xFF000000u | (TPixel(c.Red) << 16) | (TPixel(c.Green) << 8) | c.Blue, first.ScanLine(y)[x]);
        }
    const GifImageDesc& changed = d->SavedImages[1].ImageDesc;
    EXPECT_EQ(std::vector<int>({changed.Left, changed.Top, changed.Width, changed.Height}),
              std::vector<int>({5, 3, 1, 1}));
    const GifImageDesc& still = d->SavedImages[2].ImageDesc;
    EXPECT_EQ(still.Width * still.Height, 1);
    GraphicsControlBlock gcb{};
    DGifSavedExtensionToGCB(d, 2, &gcb);
    EXPECT_EQ(gcb.DelayTime, 7);
    DGifCloseFile(d, &err);
}

TEST(GifEncoder, RefusesWhatAGifCannotHold) {
    auto refusal = [](int colours, int width2) {
        TGifEncoder gif([](std::string_view) { return true; });
        TBitmap a(40, 10), b(width2, 10);
        Paint(a, 200, 0);
        Paint(b, colours, 1);
        if (!gif.AddFrame(a, 5)) return gif.Error();
        return gif.AddFrame(b, 5) ? std::string() : gif.Error();
    };
    EXPECT_EQ(refusal(200, 41), "a frame of another size than the first");
    EXPECT_EQ(refusal(256, 40), "a frame with more than 255 new colours");
    EXPECT_EQ(refusal(200, 40), "");
    TGifEncoder none([](std::string_view) { return true; });
    EXPECT_FALSE(none.Finish());
    // A writer that fails stops the encoder, and it says nothing of its own.
    TGifEncoder failing([](std::string_view) { return false; });
    TBitmap a(8, 8);
    EXPECT_FALSE(failing.AddFrame(a, 5));
    EXPECT_EQ(failing.Error(), "");
}

// Pictures in which the encoder's table fills, starts afresh and widens its codes in
// every way: noise of few and many colours, long runs, pictures of one pixel, frames
// that change a little, all or nothing, few colours and many by turns, more than 256
// colours in a run or in a picture, handed over as copies, painted over at once or
// painted later;
// squares with outlines, like the world's, whose
// rows repeat the row above in one picture but not in the other; widths that are and
// are not whole multiples of the 16 and 32 pixels compared at once, and changes of
// only a row's last pixel.
struct TSequence {
    const char* Name;
    int Width, Height, Frames, Colours;
    enum { Noise, Runs, Stripes, Squares, FewAndMany, NewColours, HalfAndHalf, LastPixel } Kind;
};

// Squares of 10 pixels with black outlines; some change colour from frame to frame,
// and a streak across some of them moves from row to row.
int SquareColour(int x, int y, int frame, int colours) {
    if (x % 10 == 0 || y % 10 == 0) return 0;
    const int cx = x / 10, cy = y / 10;
    const bool changes = (cx * 5 + cy * 3) % 4 == 0;
    if (cx % 3 == 0 && y % 10 == 3 + frame % 5) return 1 + (cx + frame) % (colours - 1);
    return 1 + (cx * 7 + cy * 11 + (changes ? frame : 0)) % (colours - 1);
}

void PaintSequenceFrame(TBitmap& b, const TSequence& s, int frame) {
    std::uint32_t r = 12345u + std::uint32_t(frame) * 7919u;
    for (int y = 0; y < b.Height(); ++y)
        for (int x = 0; x < b.Width(); ++x) {
            r = r * 1664525u + 1013904223u;
            int c = 0;
            switch (s.Kind) {
                case TSequence::Noise: c = int((r >> 16) % std::uint32_t(s.Colours)); break;
                case TSequence::Runs: c = ((x + frame) / 97 + y / 5) % s.Colours; break;
                case TSequence::Stripes: c = (x < frame * 3 ? (x * y) : y / 3) % s.Colours; break;
                case TSequence::Squares: c = SquareColour(x, y, frame, s.Colours); break;
                // Noise of few colours and of many by turns: small and large code tables.
                case TSequence::FewAndMany: c = int((r >> 16) % std::uint32_t(frame % 2 == 0 ? 5 : s.Colours)); break;
                // Other colours in every frame: more than 256 in the run.
                case TSequence::NewColours: c = int((r >> 16) % std::uint32_t(s.Colours)) + 150 * frame; break;
                // The same noise above in every frame and other noise below from the
                // second: pictures of more than 256 colours whose changes hold fewer.
                case TSequence::HalfAndHalf:
                    c = y < b.Height() / 2 ? (x * 7 + y * 13) % s.Colours
                                           : (frame == 0 ? 0 : 1000 + int((r >> 16) % std::uint32_t(s.Colours)));
                    break;
                // Fixed noise but for the last pixel of one row, which moves down a
                // row every other frame: a 1-pixel change, then one of two rows.
                case TSequence::LastPixel:
                    c = (x * 7 + y * 13) % s.Colours;
                    if (x == b.Width() - 1 && y == frame / 2 % b.Height()) c = (c + 1 + frame) % s.Colours;
                    break;
            }
            b.ScanLine(y)[x] = 0xFF000000u | TPixel(std::uint32_t(c) * 0x00030507u);
        }
}

enum class THandOver { Copies, Held, PaintedByTurns };

// A picture handed on as what copies it in, as pixels or numbered.
class TCopyPainting final : public TGifPainting {
public:
    TCopyPainting(const TBitmap& from, bool numbers) : from_(from), numbers_(numbers) {}
    void Paint(TBitmap& surface) const override {
        std::copy_n(from_.Bits(), std::size_t(from_.Width()) * std::size_t(from_.Height()), surface.Bits());
    }
    bool PaintIds(TGifColours& colours, std::uint8_t* ids, TBitmap&) const override {
        if (!numbers_) return false;
        for (std::size_t i = 0; i < std::size_t(from_.Width()) * std::size_t(from_.Height()); ++i) {
            const int id = colours.IdOf(from_.Bits()[i]);
            if (id < 0) return false;
            ids[i] = std::uint8_t(id);
        }
        return true;
    }

private:
    const TBitmap& from_;
    bool numbers_;
};
constexpr const char* kHandOverNames[] = {"copies", "held", "painted by turns"};

TEST(GifEncoder, WritesGiflibsBytesOnAnyNumberOfThreads) {
    const TSequence table[] = {
        {"one pixel", 1, 1, 3, 1, TSequence::Noise},
        {"two colours of noise", 97, 61, 4, 2, TSequence::Noise},
        {"sixteen colours of noise", 200, 150, 3, 16, TSequence::Noise},
        {"255 colours of noise", 300, 220, 3, 255, TSequence::Noise},
        {"long runs", 770, 450, 5, 110, TSequence::Runs},
        {"a growing change", 120, 40, 6, 37, TSequence::Stripes},
        {"squares", 770, 450, 7, 16, TSequence::Squares},
        {"few and many colours by turns", 180, 120, 7, 200, TSequence::FewAndMany},
        {"squares, an odd size", 333, 77, 7, 110, TSequence::Squares},
        {"new colours in every frame", 90, 70, 5, 200, TSequence::NewColours},
        {"more than 256 colours in a picture", 90, 70, 4, 200, TSequence::HalfAndHalf},
        {"squares, 31 wide", 31, 45, 7, 16, TSequence::Squares},
        {"squares, 65 wide", 65, 45, 7, 40, TSequence::Squares},
        {"noise, 47 wide", 47, 30, 4, 20, TSequence::Noise},
        {"a row's last pixel, 64 wide", 64, 9, 8, 40, TSequence::LastPixel},
        {"a row's last pixel, 50 wide", 50, 9, 8, 40, TSequence::LastPixel},
        {"a row's last pixel, 17 wide", 17, 9, 8, 40, TSequence::LastPixel},
        // Indices of 2, 3, 4 and 5 bits in long strings.
        {"squares of four colours", 500, 300, 4, 4, TSequence::Squares},
        {"squares of eight colours", 500, 300, 4, 8, TSequence::Squares},
        {"squares of seventeen colours", 400, 300, 4, 17, TSequence::Squares},
        {"squares of 32 colours", 400, 300, 4, 32, TSequence::Squares},
        {"noise of four colours, the table starting afresh many times", 900, 700, 2, 4, TSequence::Noise},
    };
    for (const TSequence& s : table) {
        std::vector<std::unique_ptr<TBitmap>> pictures;
        std::vector<const TBitmap*> frames;
        std::vector<int> delays;
        for (int f = 0; f < s.Frames; ++f) {
            pictures.push_back(std::make_unique<TBitmap>(s.Width, s.Height));
            // Every third frame repeats the one before: a still frame.
            PaintSequenceFrame(*pictures.back(), s, f % 3 == 2 ? f - 1 : f);
            frames.push_back(pictures.back().get());
            delays.push_back(3 + f);
        }
        std::string error;
        const std::string expected = testpic::ReferenceGif(frames, delays, error);
        ASSERT_FALSE(expected.empty()) << s.Name << ": " << error;
        for (int threads : {0, 1, 3})
            for (const THandOver how : {THandOver::Copies, THandOver::Held, THandOver::PaintedByTurns}) {
                // Held, one picture is painted over for every frame as soon as the
                // encoder has taken it. Painted, every other frame is handed on as
                // what paints it, and painted on a thread later.
                std::string out;
                TGifEncoder gif([&](std::string_view b) { out.append(b); return true; }, threads);
                TBitmap reused(s.Width, s.Height);
                const std::size_t bytes = std::size_t(s.Width) * std::size_t(s.Height) * 4;
                for (std::size_t f = 0; f < frames.size(); ++f) {
                    const TBitmap* frame = frames[f];
                    if (how == THandOver::PaintedByTurns && f % 2 == 1) {
                        // As numbers every other time: in a table that may run out.
                        auto painting = std::make_unique<TCopyPainting>(*frame, f % 4 == 1);
                        ASSERT_TRUE(gif.AddFrame(s.Width, s.Height, std::move(painting), delays[f])) << s.Name;
                        continue;
                    }
                    if (how == THandOver::Held) {
                        std::memcpy(reused.Bits(), frame->Bits(), bytes);
                        frame = &reused;
                    }
                    ASSERT_TRUE(gif.AddFrame(*frame, delays[f])) << s.Name;
                }
                ASSERT_TRUE(gif.Finish()) << s.Name << ": " << gif.Error();
                EXPECT_TRUE(out == expected) << s.Name << " on " << threads << " threads, "
                                             << kHandOverNames[int(how)] << ": " << out.size() << " bytes, giflib "
                                             << expected.size();
            }
    }
}

TEST(GifEncoder, AFrameRefusedOnAThreadFailsTheAnimation) {
    std::string out;
    TGifEncoder gif([&](std::string_view b) { out.append(b); return true; }, 2);
    TBitmap a(40, 10), b(40, 10);
    Paint(a, 200, 0);
    Paint(b, 256, 1);
    ASSERT_TRUE(gif.AddFrame(a, 5));
    const bool added = gif.AddFrame(b, 5);
    const bool finished = added && gif.Finish();
    EXPECT_FALSE(finished);
    EXPECT_EQ(gif.Error(), "a frame with more than 255 new colours");
    EXPECT_FALSE(gif.AddFrame(a, 5));
}

}  // namespace
}  // namespace orvalis
