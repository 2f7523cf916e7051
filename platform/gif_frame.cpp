#include "platform/gif_frame.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>

namespace orvalis {

namespace {

void PutWord(std::string& out, int v) {
    out.push_back(char(v & 0xFF));
    out.push_back(char((v >> 8) & 0xFF));
}

// The bounding box of the pixels in which two pictures differ; empty when none do.
struct TRect {
    int left = 0, top = 0, right = 0, bottom = 0;  // right and bottom exclusive
    bool Empty() const { return right <= left; }
};

template <class T>
TRect Changed(const T* a, const T* b, int width, int height) {
    TRect r{width, height, 0, 0};
    const std::size_t w = std::size_t(width);
    for (int y = 0; y < height; ++y) {
        const T* ra = a + std::size_t(y) * w;
        const T* rb = b + std::size_t(y) * w;
        if (std::memcmp(ra, rb, w * sizeof(T)) == 0) continue;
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
    int lastIndex_ = -1;
};

// The same for numbered colours: their numbers in the order they first appear.
class TIdPalette {
public:
    explicit TIdPalette(int first) : first_(first) { local_.fill(-1); }
    int IndexOf(std::uint8_t id) {
        if (local_[id] < 0) {
            if (first_ + int(ids_.size()) == 256) return -1;
            local_[id] = std::int16_t(first_ + int(ids_.size()));
            ids_.push_back(id);
        }
        return local_[id];
    }
    int Size() const { return int(ids_.size()); }
    std::uint8_t At(int i) const { return ids_[std::size_t(i)]; }

private:
    int first_;
    std::array<std::int16_t, 256> local_;
    std::vector<std::uint8_t> ids_;
};

// The fewest bits (at least 1) that number n colours.
int BitsFor(int n) {
    int bits = 1;
    while ((1 << bits) < n) ++bits;
    return bits;
}

// The frame of now after before (null for the first), its colours found by palette
// and turned into pixels by colourOf.
template <class T, class Palette, class ColourOf>
bool EncodeFrame(const T* now, const T* before, int width, int height, int delay, Palette& palette,
                 ColourOf colourOf, TGifLzw& lzw, std::vector<std::uint8_t>& indices, std::string& out,
                 std::string& error) {
    TRect r = before ? Changed(now, before, width, height) : TRect{0, 0, width, height};
    // A frame the same as the one before: one pixel, unchanged.
    if (r.Empty()) r = {0, 0, 1, 1};
    const int w = r.right - r.left, h = r.bottom - r.top;
    indices.resize(std::size_t(w) * std::size_t(h));
    bool anySame = false;
    const std::size_t rowBytes = std::size_t(w) * sizeof(T);
    for (int y = 0; y < h; ++y) {
        const std::size_t row = std::size_t(r.top + y) * std::size_t(width) + std::size_t(r.left);
        const T* in = now + row;
        const T* was = before ? before + row : nullptr;
        std::uint8_t* o = indices.data() + std::size_t(y) * std::size_t(w);
        // A row like the one above in both pictures has its indices, and brings no
        // colour the table lacks.
        if (y > 0 && std::memcmp(in, in - width, rowBytes) == 0 &&
            (!was || std::memcmp(was, was - width, rowBytes) == 0)) {
            std::memcpy(o, o - w, std::size_t(w));
            continue;
        }
        // The colour of the pixel before, already in the table: runs of one colour
        // need no look-up, and whether a pixel stays decides only what is stored.
        T runColour = in[0];
        int runIndex = -1;
        for (int x = 0; x < w; ++x) {
            const T p = in[x];
            const bool same = was && p == was[x];
            if (p != runColour || runIndex < 0) {
                // A colour enters the table where it first shows in a changed pixel.
                if (!same) {
                    runIndex = palette.IndexOf(p);
                    if (runIndex < 0) {
                        error = before ? "a frame with more than 255 new colours" : "a picture with more than 256 colours";
                        return false;
                    }
                    runColour = p;
                }
            }
            anySame |= same;
            o[x] = same ? 0 : std::uint8_t(runIndex);
        }
    }
    const int first = before ? 1 : 0;
    const int bits = BitsFor(std::max(first + palette.Size(), 2));
    // The graphic control: kept under the next frame, transparent index 0 or none.
    out += std::string("\x21\xF9\x04", 3);
    out.push_back(char(0x04 | (anySame ? 0x01 : 0x00)));
    PutWord(out, delay);
    out.push_back(anySame ? '\0' : '\xFF');
    out.push_back('\0');
    // The image's place and its own colour table.
    out.push_back(',');
    PutWord(out, r.left);
    PutWord(out, r.top);
    PutWord(out, w);
    PutWord(out, h);
    out.push_back(char(0x80 | (bits - 1)));
    const std::size_t table = out.size();
    out.append(std::size_t(3) << bits, '\0');
    for (int i = 0; i < palette.Size(); ++i) {
        const TPixel p = colourOf(palette.At(i));
        char* c = &out[table + 3 * std::size_t(first + i)];
        c[0] = char(p >> 16);
        c[1] = char(p >> 8);
        c[2] = char(p);
    }
    lzw.Encode(indices.data(), indices.size(), bits, out);
    return true;
}

}  // namespace

std::string GifHeader(int width, int height) {
    std::string out = "GIF89a";
    PutWord(out, width);
    PutWord(out, height);
    // No global colour table, 8 bits of colour resolution; background 0, no aspect.
    out += std::string("\x77\x00\x00", 3);
    out += std::string("\x21\xFF\x0B" "NETSCAPE2.0" "\x03\x01\x00\x00\x00", 19);
    return out;
}

bool TGifFrameCoder::Encode(const TPixel* now, const TPixel* before, int width, int height, int delay,
                            std::string& out, std::string& error) {
    // In a frame after the first, index 0 stands for the pixels that stay.
    TPalette palette(before ? 1 : 0);
    return EncodeFrame(now, before, width, height, delay, palette, [](TPixel p) { return p; }, lzw_, indices_, out,
                       error);
}

bool TGifFrameCoder::Encode(const TGifPicture& now, const TGifPicture* before, int width, int height, int delay,
                            std::string& out, std::string& error) {
    if (now.Colours && (!before || before->Colours == now.Colours)) {
        TIdPalette palette(before ? 1 : 0);
        const TGifColours& colours = *now.Colours;
        return EncodeFrame(now.Ids.data(), before ? before->Ids.data() : nullptr, width, height, delay, palette,
                           [&colours](std::uint8_t id) { return colours.At(id); }, lzw_, indices_, out, error);
    }
    // Pictures of different tables, or of too many colours, compare as pixels.
    const TPixel* b = before ? before->PixelsOf(beforePixels_) : nullptr;
    return Encode(now.PixelsOf(nowPixels_), b, width, height, delay, out, error);
}

}  // namespace orvalis
