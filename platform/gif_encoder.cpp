/*
 * Writes a run of equally sized bitmaps as a looping GIF. The first AddFrame opens the encoder
 * through Start and stores the whole picture; later ones store just the rectangle that differs
 * from last_, with its own colour table and unchanged pixels left transparent. The library's bytes
 * gather in pending_ through Collect, and Flush hands them to write_ after a frame. Finish comes
 * last, since it closes the file; once failed_ is set, AddFrame and Finish return false at once.
 */
#include "platform/gif_encoder.h"

#include <gif_lib.h>

#include <algorithm>
#include <array>
#include <cstring>

namespace orvalis {

namespace {

// The bounding box of the pixels in which two pictures differ; empty when none do.
struct TRect {
    int left = 0, top = 0, right = 0, bottom = 0;  // right and bottom exclusive
    bool Empty() const { return right <= left; }
};

TRect Changed(const TPixel* a, const TPixel* b, int width, int height) {
    // Seeded inside out so that the first differing row sets all four bounds; with no difference,
    // right stays 0 and an empty rectangle is returned.
    TRect r{width, height, 0, 0};
    for (int y = 0; y < height; ++y) {
        const TPixel* ra = a + std::size_t(y) * std::size_t(width);
        const TPixel* rb = b + std::size_t(y) * std::size_t(width);
        if (std::memcmp(ra, rb, std::size_t(width) * sizeof(TPixel)) == 0) continue;
        // memcmp found a difference in this row, so neither scan needs a bound: each stops at a
        // differing pixel.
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
        if (p == lastPixel_ && lastIndex_ >= 0) return lastIndex_;
        // The 32-bit product shifted by 23 leaves 9 bits, 0 to 511, matching the 512 slots.
        // Collisions probe onwards, and since at most 256 slots fill, the search ends at the pixel
        // or at a free slot.
        std::size_t h = std::size_t((p * 0x9E3779B1u) >> 23);
        while (slots_[h] >= 0 && colours_[std::size_t(slots_[h])] != p) h = (h + 1) % slots_.size();
        if (slots_[h] < 0) {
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
    // Negative until the first lookup, so that the starting lastPixel_ of 0 cannot pass for a
    // remembered pixel.
    int lastIndex_ = -1;
};

// The library's output callback; it returns the full size because a different count means a write
// error.
int Collect(GifFileType* gif, const GifByteType* data, int size) {
    auto* out = static_cast<std::string*>(gif->UserData);
    out->append(reinterpret_cast<const char*>(data), std::size_t(size));
    return size;
}

}  // namespace

struct TGifEncoder::TGif {
    GifFileType* file = nullptr;
    ~TGif() {
        if (file) EGifCloseFile(file, nullptr);
    }
};

TGifEncoder::TGifEncoder(TWrite write) : write_(std::move(write)) {}

TGifEncoder::~TGifEncoder() {
    if (gif_ && gif_->file) {
        // Unfinished: whatever it writes now goes nowhere.
        pending_.clear();
        // Closed while pending_ is still alive, because closing writes through Collect.
        gif_.reset();
    }
}

bool TGifEncoder::Fail(std::string what) {
    failed_ = true;
    error_ = std::move(what);
    return false;
}

bool TGifEncoder::Flush() {
    if (pending_.empty()) return true;
    const bool ok = write_(pending_);
    pending_.clear();
    if (!ok) failed_ = true;
    return ok;
}

bool TGifEncoder::Start(int width, int height) {
    if (width < 1 || height < 1 || width > 65535 || height > 65535)
        return Fail("a GIF picture is 1 to 65535 pixels wide and high");
    int err = 0;
    gif_ = std::make_unique<TGif>();
    gif_->file = EGifOpen(&pending_, Collect, &err);
    if (!gif_->file) return Fail(std::string("GIF encoder: ") + GifErrorString(err));
    EGifSetGifVersion(gif_->file, true);
    if (EGifPutScreenDesc(gif_->file, width, height, 8, 0, nullptr) == GIF_ERROR)
        return Fail(std::string("GIF encoder: ") + GifErrorString(gif_->file->Error));
    // Loop for ever.
    static const char kApp[] = "NETSCAPE2.0";
    static const unsigned char kLoop[] = {1, 0, 0};
    if (EGifPutExtensionLeader(gif_->file, APPLICATION_EXT_FUNC_CODE) == GIF_ERROR ||
        EGifPutExtensionBlock(gif_->file, 11, kApp) == GIF_ERROR ||
        EGifPutExtensionBlock(gif_->file, 3, kLoop) == GIF_ERROR || EGifPutExtensionTrailer(gif_->file) == GIF_ERROR)
        return Fail(std::string("GIF encoder: ") + GifErrorString(gif_->file->Error));
    width_ = width;
    height_ = height;
    last_.assign(std::size_t(width) * std::size_t(height), 0);
    return true;
}

bool TGifEncoder::AddFrame(const TBitmap& picture, int delay) {
    if (failed_) return false;
    if (frames_ == 0 && !Start(picture.Width(), picture.Height())) return false;
    if (picture.Width() != width_ || picture.Height() != height_)
        return Fail("a frame of another size than the first");
    const TPixel* now = picture.Bits();
    TRect r = frames_ == 0 ? TRect{0, 0, width_, height_} : Changed(now, last_.data(), width_, height_);
    // A frame the same as the one before: one pixel, unchanged.
    if (r.Empty()) r = {0, 0, 1, 1};
    // In a frame after the first, index 0 stands for the pixels that stay.
    const bool keep = frames_ > 0;
    TPalette palette(keep ? 1 : 0);
    const int w = r.right - r.left, h = r.bottom - r.top;
    std::vector<GifPixelType> indices(std::size_t(w) * std::size_t(h));
    bool anySame = false;
    for (int y = 0; y < h; ++y) {
        const std::size_t row = std::size_t(r.top + y) * std::size_t(width_) + std::size_t(r.left);
        const TPixel* in = now + row;
        const TPixel* before = last_.data() + row;
        GifPixelType* out = indices.data() + std::size_t(y) * std::size_t(w);
        for (int x = 0; x < w; ++x) {
            if (keep && in[x] == before[x]) {
                out[x] = 0;
                anySame = true;
                continue;
            }
            const int index = palette.IndexOf(in[x]);
            if (index < 0) return Fail(keep ? "a frame with more than 255 new colours" : "a picture with more than 256 colours");
            out[x] = GifPixelType(index);
        }
    }
    // Index 0 is declared transparent only where a pixel uses it; in a first frame it is a real
    // colour.
    const int transparent = anySame ? 0 : NO_TRANSPARENT_COLOR;
    const int first = keep ? 1 : 0, used = first + palette.Size();
    // A colour table's length must be a power of two: 4 new colours in a later frame give used 5,
    // bits 3 and 8 entries, the spare ones black.
    const int bits = std::max(1, GifBitSize(std::max(used, 2)));
    std::vector<GifColorType> colours(std::size_t(1) << bits, GifColorType{0, 0, 0});
    for (int i = 0; i < palette.Size(); ++i) {
        const TPixel p = palette.At(i);
        colours[std::size_t(first + i)] = {GifByteType(p >> 16), GifByteType(p >> 8), GifByteType(p)};
    }
    ColorMapObject* map = GifMakeMapObject(int(colours.size()), colours.data());
    if (!map) return Fail("GIF encoder: out of memory");

    // The previous picture has to stay on screen, or the transparent pixels would have nothing to
    // show.
    GraphicsControlBlock gcb{DISPOSE_DO_NOT, false, delay, transparent};
    GifByteType ext[4];
    const std::size_t extSize = EGifGCBToExtension(&gcb, ext);
    GifFileType* f = gif_->file;
    bool ok = EGifPutExtension(f, GRAPHICS_EXT_FUNC_CODE, int(extSize), ext) != GIF_ERROR &&
              EGifPutImageDesc(f, r.left, r.top, w, h, false, map) != GIF_ERROR;
    for (int y = 0; ok && y < h; ++y) ok = EGifPutLine(f, indices.data() + std::size_t(y) * std::size_t(w), w) != GIF_ERROR;
    // The library made its own copy of the map, so this one is freed before the error check,
    // whatever the outcome.
    GifFreeMapObject(map);
    if (!ok) return Fail(std::string("GIF encoder: ") + GifErrorString(f->Error));
    // Outside r the two pictures already agree, so copying r alone makes last_ equal to this
    // frame.
    for (int y = r.top; y < r.bottom; ++y) {
        const std::size_t row = std::size_t(y) * std::size_t(width_);
        std::copy(now + row + r.left, now + row + r.right, last_.begin() + std::ptrdiff_t(row + std::size_t(r.left)));
    }
    ++frames_;
    return Flush();
}

bool TGifEncoder::Finish() {
    if (failed_) return false;
    if (frames_ == 0) return Fail("a GIF without frames");
    int err = 0;
    const int rc = EGifCloseFile(gif_->file, &err);
    // Cleared before the result is checked, so that ~TGif does not close the file a second time.
    gif_->file = nullptr;
    if (rc == GIF_ERROR) return Fail(std::string("GIF encoder: ") + GifErrorString(err));
    return Flush();
}

// The delay of a frame in hundredths of a second, as the difference of two rounded start times, so
// that rounding errors do not add up. Halves round to even: with ms 25 the starts are 0, 2, 5, 8,
// 10 and the delays 2, 3, 3, 2, which sum to exactly 100 ms.
int GifDelay(std::int64_t index, int ms) {
    auto start = [ms](std::int64_t i) {
        // Widened first, since a large 64-bit index times ms could overflow 64 bits.
        const __int128 n = __int128(i) * ms;
        __int128 q = n / 10;
        const int rem = int(n % 10);
        if (rem > 5 || (rem == 5 && (q & 1) != 0)) ++q;
        return q;
    };
    return int(start(index + 1) - start(index));
}

}  // namespace orvalis
