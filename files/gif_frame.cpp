#include "files/gif_frame.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>

// On x86-64 rows of colour numbers are compared and indexed many pixels at a time.
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define ORVALIS_GIF_X86 1
#include <immintrin.h>
#else
#define ORVALIS_GIF_X86 0
#endif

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

// Where two rows of n pixels first differ, n when they do not; and one past where
// they last differ.
template <class T>
int FirstDiff(const T* a, const T* b, int n) {
    if (std::memcmp(a, b, std::size_t(n) * sizeof(T)) == 0) return n;
    int x = 0;
    while (a[x] == b[x]) ++x;
    return x;
}
template <class T>
int LastDiff(const T* a, const T* b, int n) {
    while (a[n - 1] == b[n - 1]) --n;
    return n;
}

#if ORVALIS_GIF_X86
// Rows of colour numbers compare 16 at a time, SSE2 being on every x86-64.
int FirstDiff(const std::uint8_t* a, const std::uint8_t* b, int n) {
    int x = 0;
    for (; x + 16 <= n; x += 16) {
        const __m128i eq = _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(a + x)),
                                          _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + x)));
        if (const unsigned differ = unsigned(_mm_movemask_epi8(eq)) ^ 0xFFFFu) return x + __builtin_ctz(differ);
    }
    while (x < n && a[x] == b[x]) ++x;
    return x;
}
int LastDiff(const std::uint8_t* a, const std::uint8_t* b, int n) {
    for (; n >= 16; n -= 16) {
        const __m128i eq = _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(a + n - 16)),
                                          _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + n - 16)));
        if (const unsigned differ = unsigned(_mm_movemask_epi8(eq)) ^ 0xFFFFu) return n + 16 - __builtin_clz(differ);
    }
    while (a[n - 1] == b[n - 1]) --n;
    return n;
}
#endif

template <class T>
TRect Changed(const T* a, const T* b, int width, int height) {
    TRect r{width, height, 0, 0};
    const std::size_t w = std::size_t(width);
    for (int y = 0; y < height; ++y) {
        const T* ra = a + std::size_t(y) * w;
        const T* rb = b + std::size_t(y) * w;
        const int x0 = FirstDiff(ra, rb, width);
        if (x0 == width) continue;
        r.left = std::min(r.left, x0);
        r.right = std::max(r.right, LastDiff(ra, rb, width));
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
            indices_[id] = std::uint8_t(local_[id]);
            slices_ = std::max(slices_, id / 16 + 1);
        }
        return local_[id];
    }
    int Size() const { return int(ids_.size()); }
    std::uint8_t At(int i) const { return ids_[std::size_t(i)]; }
    // The indices by number, 0 for a number not in the table (a real index only where
    // first is at least 1), in slices of 16 numbers up to the highest number held.
    const std::uint8_t* Indices() const { return indices_.data(); }
    int Slices() const { return slices_; }

private:
    int first_;
    std::array<std::int16_t, 256> local_;
    std::vector<std::uint8_t> ids_;
    std::array<std::uint8_t, 256> indices_{};
    int slices_ = 0;
};

// The fewest bits (at least 1) that number n colours.
int BitsFor(int n) {
    int bits = 1;
    while ((1 << bits) < n) ++bits;
    return bits;
}

// Turns n pixels in (was: the same pixels in the frame before, or null) into their
// indices o: 0 for a pixel that stays, else its colour's, which enters the table where
// it first shows in a changed pixel. False past the table's 256 indices.
template <class T, class Palette>
bool IndexRowByRuns(const T* in, const T* was, int n, Palette& palette, std::uint8_t* o, bool& anySame) {
    // The colour of the pixel before, already in the table: runs of one colour
    // need no look-up, and whether a pixel stays decides only what is stored.
    // (A local flag: the stores to o could alias the caller's.)
    T runColour = in[0];
    int runIndex = -1;
    bool stays = false;
    for (int x = 0; x < n; ++x) {
        const T p = in[x];
        const bool same = was && p == was[x];
        if ((p != runColour || runIndex < 0) && !same) {
            runIndex = palette.IndexOf(p);
            if (runIndex < 0) return false;
            runColour = p;
        }
        stays |= same;
        o[x] = same ? 0 : std::uint8_t(runIndex);
    }
    anySame |= stays;
    return true;
}

#if ORVALIS_GIF_X86
// The table's slices, each 16 numbers' indices in both halves; their count.
__attribute__((target("avx2"))) int LoadSlices(const TIdPalette& palette, __m256i* slices) {
    for (int s = 0; s < palette.Slices(); ++s)
        slices[s] = _mm256_broadcastsi128_si256(
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(palette.Indices() + 16 * s)));
    return palette.Slices();
}

// The same for numbered colours after a frame, 32 pixels at a time: a byte shuffle
// looks up 16 numbers' indices at once, one slice of the table per 16 numbers the
// table reaches (one or two for the world's few colours). A stretch with a colour
// the table lacks yet goes pixel by pixel, so colours enter it in the same order.
__attribute__((target("avx2"))) bool IndexRowAvx2(const std::uint8_t* in, const std::uint8_t* was, int n,
                                                  TIdPalette& palette, std::uint8_t* o, bool& anySame) {
    __m256i slices[16];
    int count = LoadSlices(palette, slices);
    const __m256i lowBits = _mm256_set1_epi8(0x0F), zero = _mm256_setzero_si256();
    unsigned anyStays = 0;
    int x = 0;
    for (; x + 32 <= n; x += 32) {
        const __m256i p = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + x));
        const __m256i same = _mm256_cmpeq_epi8(p, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(was + x)));
        const unsigned stays = unsigned(_mm256_movemask_epi8(same));
        anyStays |= stays;
        __m256i index = zero;
        if (stays != 0xFFFFFFFFu) {
            const __m256i low = _mm256_and_si256(p, lowBits);
            const __m256i slice = _mm256_and_si256(_mm256_srli_epi16(p, 4), lowBits);
            for (int s = 0; s < count; ++s)
                index = _mm256_or_si256(index, _mm256_and_si256(_mm256_shuffle_epi8(slices[s], low),
                                                                _mm256_cmpeq_epi8(slice, _mm256_set1_epi8(char(s)))));
            index = _mm256_andnot_si256(same, index);
            // Index 0 for a changed pixel: its colour is not in the table yet.
            if (_mm256_movemask_epi8(_mm256_andnot_si256(same, _mm256_cmpeq_epi8(index, zero))) != 0) {
                if (!IndexRowByRuns(in + x, was + x, 32, palette, o + x, anySame)) return false;
                count = LoadSlices(palette, slices);
                continue;
            }
        }
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(o + x), index);
    }
    anySame |= anyStays != 0;
    return x == n || IndexRowByRuns(in + x, was + x, n - x, palette, o + x, anySame);
}

bool HasAvx2() {
    static const bool has = __builtin_cpu_supports("avx2");
    return has;
}
#endif

bool IndexRow(const std::uint8_t* in, const std::uint8_t* was, int n, TIdPalette& palette, std::uint8_t* o,
              bool& anySame) {
#if ORVALIS_GIF_X86
    // Index 0 marks a number not in the table only where it stands for pixels that stay.
    if (was && HasAvx2()) return IndexRowAvx2(in, was, n, palette, o, anySame);
#endif
    return IndexRowByRuns(in, was, n, palette, o, anySame);
}
bool IndexRow(const TPixel* in, const TPixel* was, int n, TPalette& palette, std::uint8_t* o, bool& anySame) {
    return IndexRowByRuns(in, was, n, palette, o, anySame);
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
        if (!IndexRow(in, was, w, palette, o, anySame)) {
            error = before ? "a frame with more than 255 new colours" : "a picture with more than 256 colours";
            return false;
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
