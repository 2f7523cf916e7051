/*
 * Decodes PNG and GIF bytes held in memory, so that tests can compare pixels. libpng hands back a
 * PNG as packed RGB. For a GIF, ReadGif has giflib pull the bytes through a callback and parse the
 * file whole, then DecodeGif paints the frames in order on one canvas and copies that canvas after
 * each. A failure sets error and gives an empty result.
 */
#include "tests/support/pictures.h"

#include <png.h>

#include <algorithm>
#include <cstring>

namespace testpic {

namespace {

struct TMemory {
    const std::string* bytes;
    std::size_t at;
};

// A count below n tells giflib that the bytes ran out; at never passes the end, so the subtraction
// cannot wrap.
int ReadMemory(GifFileType* gif, GifByteType* out, int n) {
    auto* m = static_cast<TMemory*>(gif->UserData);
    const std::size_t k = std::min<std::size_t>(std::size_t(n), m->bytes->size() - m->at);
    std::memcpy(out, m->bytes->data() + m->at, k);
    m->at += k;
    return int(k);
}

void DrawFrame(const GifFileType* gif, int i, int transparent, TRgbImage& canvas) {
    const SavedImage& image = gif->SavedImages[i];
    const GifImageDesc& d = image.ImageDesc;
    const ColorMapObject* map = d.ColorMap ? d.ColorMap : gif->SColorMap;
    for (int y = 0; y < d.Height; ++y)
        for (int x = 0; x < d.Width; ++x) {
            const int index = image.RasterBits[std::size_t(y) * std::size_t(d.Width) + std::size_t(x)];
            // A frame without a transparent colour passes -1, which no index equals.
            if (index == transparent) continue;
            const GifColorType c = map->Colors[index];
            unsigned char* p =
                &canvas.Rgb[(std::size_t(d.Top + y) * std::size_t(canvas.Width) + std::size_t(d.Left + x)) * 3];
            p[0] = c.Red;
            p[1] = c.Green;
            p[2] = c.Blue;
        }
}

}  // namespace

TRgbImage DecodePng(const std::string& bytes, std::string& error) {
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    TRgbImage d;
    if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size())) {
        error = std::string("not a PNG: ") + image.message;
        return d;
    }
    // Set between the two reads: libpng converts to it, and PNG_IMAGE_SIZE below counts three
    // bytes a pixel from it.
    image.format = PNG_FORMAT_RGB;
    d.Width = int(image.width);
    d.Height = int(image.height);
    d.Rgb.resize(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, d.Rgb.data(), 0, nullptr)) {
        error = image.message;
        // d already has its size here, so a fresh image is returned instead.
        return TRgbImage{};
    }
    return d;
}

GifFileType* ReadGif(const std::string& bytes, std::string& error) {
    // The reader is done with the memory once the file is read whole.
    TMemory memory{&bytes, 0};
    int err = 0;
    GifFileType* gif = DGifOpen(&memory, ReadMemory, &err);
    if (!gif) {
        error = std::string("not a GIF: ") + GifErrorString(err);
        return nullptr;
    }
    if (DGifSlurp(gif) != GIF_OK) {
        error = std::string("bad GIF: ") + GifErrorString(gif->Error);
        DGifCloseFile(gif, &err);
        return nullptr;
    }
    // memory ends with this call while gif lives on, so the pointer to it is cleared.
    gif->UserData = nullptr;
    return gif;
}

TGifFrames DecodeGif(const std::string& bytes, std::string& error) {
    TGifFrames out;
    GifFileType* gif = ReadGif(bytes, error);
    if (!gif) return out;
    TRgbImage canvas{gif->SWidth, gif->SHeight,
                     std::vector<unsigned char>(std::size_t(gif->SWidth) * std::size_t(gif->SHeight) * 3)};
    for (int i = 0; i < gif->ImageCount; ++i) {
        GraphicsControlBlock gcb{};
        // A frame with no control block gets no transparent colour and a delay of 0. Disposal
        // modes are only recorded; the canvas is carried on whatever they say.
        DGifSavedExtensionToGCB(gif, i, &gcb);
        DrawFrame(gif, i, gcb.TransparentColor, canvas);
        out.Frames.push_back(canvas);
        out.Delays.push_back(gcb.DelayTime);
        out.Disposals.push_back(gcb.DisposalMode);
    }
    int err = 0;
    DGifCloseFile(gif, &err);
    return out;
}

}  // namespace testpic
