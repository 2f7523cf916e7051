/*
 * Numbers a picture's colours through a table that successive pictures share, and gives the pixels
 * back on demand. Both forms of Take go through TGifColours::IdOf, directly or by way of a
 * painting, and fall back in steps: the shared table, a fresh table, plain pixels. The caller's
 * table pointer passes from one picture to the next, so a picture may add colours to a table that
 * earlier ones still read.
 */
#include "files/gif_picture.h"

#include <cstring>

namespace orvalis {

namespace {

// Numbers count pixels, rows of width; false where colours run out.
bool Number(const TPixel* from, std::size_t count, std::size_t width, TGifColours& colours, std::uint8_t* to) {
    // The last two colours: outlines and squares alternate between two.
    TPixel last = 0, other = 0;
    // -1 means no colour yet; 0 would not do for last, as it is also a valid pixel. For the pixels
    // A B A B only the first two reach IdOf: the third finds A in other, and the two change
    // places.
    int lastId = -1, otherId = -1;
    for (std::size_t row = 0; row < count; row += width) {
        const TPixel* in = from + row;
        std::uint8_t* out = to + row;
        // Most rows inside a square repeat the row above.
        if (row > 0 && std::memcmp(in, in - width, width * sizeof(TPixel)) == 0) {
            // last and other stay right across a copied row, since they pair a colour with its
            // number whatever its position.
            std::memcpy(out, out - width, width);
            continue;
        }
        for (std::size_t x = 0; x < width; ++x) {
            const TPixel p = in[x];
            if (p != last || lastId < 0) {
                int id = otherId;
                if (p != other || id < 0) {
                    id = colours.IdOf(p);
                    if (id < 0) return false;
                }
                other = last, otherId = lastId;
                last = p, lastId = id;
            }
            out[x] = std::uint8_t(lastId);
        }
    }
    return true;
}

}  // namespace

// Open addressing: the hash's top 10 bits pick one of 1024 slots, and a taken slot leads to the
// next, wrapping round. At most 256 slots ever fill, so the search always ends at the colour or at
// a free slot. A full table still finds the colours it has.
int TGifColours::IdOf(TPixel p) {
    std::size_t h = std::size_t((p * 0x9E3779B1u) >> 22);
    while (slots_[h] >= 0 && colours_[std::size_t(slots_[h])] != p) h = (h + 1) % slots_.size();
    if (slots_[h] >= 0) return slots_[h];
    if (count_ == 256) return -1;
    colours_[std::size_t(count_)] = p;
    slots_[h] = std::int16_t(count_);
    return count_++;
}

void TGifPicture::Take(const TPixel* from, std::size_t count, std::size_t width, std::shared_ptr<TGifColours>& colours) {
    Ids.resize(count);
    if (!colours) colours = std::make_shared<TGifColours>();
    // A failed attempt may leave new colours in the shared table, but the numbers given before
    // keep their meaning.
    if (!Number(from, count, width, *colours, Ids.data())) {
        // The pictures before keep the full table; this one starts a new one.
        colours = std::make_shared<TGifColours>();
        if (!Number(from, count, width, *colours, Ids.data())) {
            // More than 256 colours in this one picture: the caller's pointer is emptied too, so
            // the next picture starts a table of its own.
            colours.reset();
            Colours.reset();
            Ids.clear();
            Pixels.assign(from, from + count);
            return;
        }
    }
    Colours = colours;
    Pixels.clear();
}

void TGifPicture::Take(const TGifPainting& painting, TBitmap& scratch, std::shared_ptr<TGifColours>& colours) {
    const std::size_t width = std::size_t(scratch.Width()), count = width * std::size_t(scratch.Height());
    Ids.resize(count);
    if (!colours) colours = std::make_shared<TGifColours>();
    if (painting.PaintIds(*colours, Ids.data(), scratch)) {
        Colours = colours;
        Pixels.clear();
        return;
    }
    // Ids may be half written here, so the whole picture is painted and numbered again from its
    // pixels.
    painting.Paint(scratch);
    Take(scratch.Bits(), count, width, colours);
}

const TPixel* TGifPicture::PixelsOf(std::vector<TPixel>& scratch) const {
    // The result points into Pixels or into scratch, so it holds only until that vector changes.
    if (!Colours) return Pixels.data();
    scratch.resize(Ids.size());
    for (std::size_t i = 0; i < Ids.size(); ++i) scratch[i] = Colours->At(Ids[i]);
    return scratch.data();
}

}  // namespace orvalis
