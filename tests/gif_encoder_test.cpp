// The GIF encoder keeps every pixel of pictures of up to 256 colours, stores a frame
// that changes nothing as one pixel, and refuses what a GIF cannot hold instead of
// writing it wrong.
#include <gif_lib.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/gif_encoder.h"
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

}  // namespace
}  // namespace orvalis
