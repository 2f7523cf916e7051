// giflib's encoder driven as the program's encoder was first written: the oracle
// whose bytes the faster encoder must give.
#include "tests/support/gif_reference.h"

#include <gif_lib.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>

namespace testpic {

using orvalis::TBitmap;
using orvalis::TPixel;

namespace {

// The bounding box of the pixels in which two pictures differ; empty when none do.
struct TRect {
    int left = 0, top = 0, right = 0, bottom = 0;  // right and bottom exclusive
    bool Empty() const { return right <= left; }
};

// Starts from an inside-out box, left and top at the far edges, right and bottom at 0, so that the
// first differing row sets all four sides. Both pictures must be width by height, their rows
// packed.
TRect Changed(const TPixel* a, const TPixel* b, int width, int height) {
    TRect r{width, height, 0, 0};
    for (int y = 0; y < height; ++y) {
        const TPixel* ra = a + std::size_t(y) * std::size_t(width);
        const TPixel* rb = b + std::size_t(y) * std::size_t(width);
        if (std::memcmp(ra, rb, std::size_t(width) * sizeof(TPixel)) == 0) continue;
        // The row is known to differ somewhere, so both scans stop at a differing pixel without a
        // bounds check. With pixels 3 and 5 of 8 changed, x0 becomes 3 and x1 becomes 6.
        int x0 = 0;
        while (ra[x0] == rb[x0]) ++x0;
        int x1 = width;
        while (ra[x1 - 1] == rb[x1 - 1]) --x1;
        r.left = std::min(r.left, x0);
        r.right = std::max(r.right, x1);
        r.top = std::min(r.top, y);
        r.bottom = y + 1;
    }
    if (r.right <= r.left) return {};
    return r;
}

// The colours of a frame's rectangle in the order they first appear, as indices
// from first on.
class TPalette {
public:
    explicit TPalette(int first) : first_(first) { slots_.fill(-1); }
    // The index of p, a new one if it is new; -1 past 256 indices.
    int IndexOf(TPixel p) {
        // Runs of one colour skip the hash. The test of lastIndex_ matters before the first
        // lookup, when lastPixel_ is 0 though 0 has no index yet.
        if (p == lastPixel_ && lastIndex_ >= 0) return lastIndex_;
        // The top nine bits of a 32-bit product pick one of 512 slots. At most 256 are ever
        // filled, so the linear probe below always meets a free one.
        std::size_t h = std::size_t((p * 0x9E3779B1u) >> 23);
        while (slots_[h] >= 0 && colours_[std::size_t(slots_[h])] != p) h = (h + 1) % slots_.size();
        if (slots_[h] < 0) {
            // With first_ at 1 the 256th new colour is refused, at 0 the 257th; colours already
            // known are still found.
            if (first_ + int(colours_.size()) == 256) return -1;
            slots_[h] = std::int16_t(colours_.size());
            colours_.push_back(p);
        }
        lastPixel_ = p;
        lastIndex_ = first_ + slots_[h];
        return lastIndex_;
    }
    int Size() const { return int(colours_.size()); }
    TPixel At(int i) const { return colours_[std::size_t(i)]; }

private:
    int first_;
    std::array<std::int16_t, 512> slots_;
    std::vector<TPixel> colours_;
    TPixel lastPixel_ = 0;
    int lastIndex_ = -1;
};

int Collect(GifFileType* gif, const GifByteType* data, int size) {
    auto* out = static_cast<std::string*>(gif->UserData);
    out->append(reinterpret_cast<const char*>(data), std::size_t(size));
    return size;
}

// One frame after the ones before it, last the picture they leave.
bool PutFrame(GifFileType* f, const TBitmap& picture, int delay, bool keep, std::vector<TPixel>& last,
              std::string& error) {
    const int width = picture.Width(), height = picture.Height();
    const TPixel* now = picture.Bits();
    TRect r = keep ? Changed(now, last.data(), width, height) : TRect{0, 0, width, height};
    // A picture equal to the last still needs an image to carry its delay, so one corner pixel is
    // written, and it comes out transparent.
    if (r.Empty()) r = {0, 0, 1, 1};
    // Later frames keep index 0 for transparent, leaving 255 for colours; the first frame has
    // nothing beneath it and may use all 256.
    TPalette palette(keep ? 1 : 0);
    const int w = r.right - r.left, h = r.bottom - r.top;
    std::vector<GifPixelType> indices(std::size_t(w) * std::size_t(h));
    bool anySame = false;
    for (int y = 0; y < h; ++y) {
        const std::size_t row = std::size_t(r.top + y) * std::size_t(width) + std::size_t(r.left);
        GifPixelType* out = indices.data() + std::size_t(y) * std::size_t(w);
        for (int x = 0; x < w; ++x) {
            if (keep && now[row + x] == last[row + x]) {
                out[x] = 0;
                anySame = true;
                continue;
            }
            const int index = palette.IndexOf(now[row + x]);
            if (index < 0) {
                error = "too many colours";
                return false;
            }
            out[x] = GifPixelType(index);
        }
    }
    const int first = keep ? 1 : 0, used = first + palette.Size();
    // A colour table holds a power of two entries. Four colours in a later frame make used 5, bits
    // 3 and a table of 8, the spare entries black.
    const int bits = std::max(1, GifBitSize(std::max(used, 2)));
    std::vector<GifColorType> colours(std::size_t(1) << bits, GifColorType{0, 0, 0});
    for (int i = 0; i < palette.Size(); ++i) {
        const TPixel p = palette.At(i);
        colours[std::size_t(first + i)] = {GifByteType(p >> 16), GifByteType(p >> 8), GifByteType(p)};
    }
    ColorMapObject* map = GifMakeMapObject(int(colours.size()), colours.data());
    // Each frame stays on the screen once shown, which lets the next one write only its changes.
    // Index 0 is declared transparent only where a pixel took it.
    GraphicsControlBlock gcb{DISPOSE_DO_NOT, false, delay, anySame ? 0 : NO_TRANSPARENT_COLOR};
    GifByteType ext[4];
    const std::size_t extSize = EGifGCBToExtension(&gcb, ext);
    bool ok = EGifPutExtension(f, GRAPHICS_EXT_FUNC_CODE, int(extSize), ext) != GIF_ERROR &&
              EGifPutImageDesc(f, r.left, r.top, w, h, false, map) != GIF_ERROR;
    for (int y = 0; ok && y < h; ++y) ok = EGifPutLine(f, indices.data() + std::size_t(y) * std::size_t(w), w) != GIF_ERROR;
    GifFreeMapObject(map);
    if (!ok) error = GifErrorString(f->Error);
    // Outside the rectangle last already equals the picture, so copying the rectangle alone
    // readies it for the next call.
    for (int y = r.top; y < r.bottom; ++y) {
        const std::size_t row = std::size_t(y) * std::size_t(width);
        std::copy(now + row + r.left, now + row + r.right, last.begin() + std::ptrdiff_t(row + std::size_t(r.left)));
    }
    return ok;
}

}  // namespace

std::string ReferenceGif(const std::vector<const TBitmap*>& frames, const std::vector<int>& delays,
                         std::string& error) {
    std::string out;
    int err = 0;
    GifFileType* f = EGifOpen(&out, Collect, &err);
    if (!f || frames.empty()) {
        error = "cannot open giflib's encoder";
        return {};
    }
    // The first frame sets the size for all: the others must match it, and delays needs an entry
    // for each frame.
    const int width = frames[0]->Width(), height = frames[0]->Height();
    // Must come before the screen descriptor, with which giflib writes the version; extensions
    // belong to GIF89a.
    EGifSetGifVersion(f, true);
    static const char kApp[] = "NETSCAPE2.0";
    // Sub-block 1 with a loop count of 0, low byte first: repeat without end.
    static const unsigned char kLoop[] = {1, 0, 0};
    bool ok = EGifPutScreenDesc(f, width, height, 8, 0, nullptr) != GIF_ERROR &&
              EGifPutExtensionLeader(f, APPLICATION_EXT_FUNC_CODE) != GIF_ERROR &&
              EGifPutExtensionBlock(f, 11, kApp) != GIF_ERROR && EGifPutExtensionBlock(f, 3, kLoop) != GIF_ERROR &&
              EGifPutExtensionTrailer(f) != GIF_ERROR;
    std::vector<TPixel> last(std::size_t(width) * std::size_t(height), 0);
    for (std::size_t i = 0; ok && i < frames.size(); ++i)
        ok = PutFrame(f, *frames[i], delays[i], i > 0, last, error);
    // Closing writes the trailer and releases the encoder, so it happens after a failed frame too,
    // whose error is then kept.
    if (EGifCloseFile(f, &err) == GIF_ERROR && ok) {
        ok = false;
        error = GifErrorString(err);
    }
    return ok ? out : std::string();
}

}  // namespace testpic
