/*
 * Builds the byte stream of market counts frame by frame and checks such a stream again when it is
 * read. A frame equal to the one before only raises repeats_; a frame that differs first writes
 * out that pending run, then its own differences from last_. Bytes puts a pending run into the
 * copy it returns and leaves the series itself unchanged. Once the bytes come too near the limit
 * they are dropped for good, while last_ and frames_ go on.
 */
#include "steer/share_series.h"

namespace orvalis {

namespace {

// The low seven bits go first, and a set high bit says that another byte follows: 300 becomes 0xAC
// 0x02.
void PutUnsigned(std::string& out, std::uint64_t v) {
    while (v >= 0x80) {
        out.push_back(char(0x80 | (v & 0x7F)));
        v >>= 7;
    }
    out.push_back(char(v));
}

// Reads a LEB128 number of at most 63 bits; false past the end or for a longer one.
bool GetUnsigned(std::string_view in, std::size_t& at, std::uint64_t& v) {
    v = 0;
    for (int shift = 0; shift < 63; shift += 7) {
        if (at >= in.size()) return false;
        const std::uint8_t b = std::uint8_t(in[at++]);
        v |= std::uint64_t(b & 0x7F) << shift;
        if ((b & 0x80) == 0) return true;
    }
    return false;
}

// Folds the sign into the lowest bit so that small changes either way stay short: 1 becomes 2, -1
// becomes 1 and -3 becomes 5.
std::uint64_t Zigzag(std::int64_t v) { return (std::uint64_t(v) << 1) ^ std::uint64_t(v >> 63); }
std::int64_t Unzigzag(std::uint64_t v) { return std::int64_t(v >> 1) ^ -std::int64_t(v & 1); }

}  // namespace

void TShareSeries::Add(const TWorld& world) {
    now_.resize(last_.size());
    for (std::size_t m = 0; m < now_.size(); ++m) now_[m] = world.MarktList[m]->Customers - 1;
    // The first frame is written even when every count is 0 and so equals the initial last_: Read
    // refuses a history that begins with repeats.
    if (frames_ > 0 && now_ == last_) {
        Repeat(1);
        return;
    }
    Changed(now_);
}

void TShareSeries::Changed(const std::vector<std::int32_t>& counts) {
    // The pending run belongs to the frames before this one, so its tag must stand ahead of the
    // new entry.
    FlushRepeats();
    if (kept_) {
        bytes_.push_back('\0');
        for (std::size_t m = 0; m < counts.size(); ++m) PutUnsigned(bytes_, Zigzag(std::int64_t(counts[m]) - last_[m]));
    }
    last_ = counts;
    ++frames_;
    Bound();
}

void TShareSeries::Bound() {
    // The last run of repeats takes at most ten bytes more.
    if (!kept_ || bytes_.size() + 10 <= limit_) return;
    kept_ = false;
    std::string().swap(bytes_);
}

void TShareSeries::Repeat(std::int64_t frames) {
    repeats_ += frames;
    frames_ += frames;
}

void TShareSeries::FlushRepeats() {
    if (repeats_ > 0 && kept_) PutUnsigned(bytes_, std::uint64_t(repeats_));
    repeats_ = 0;
}

std::string TShareSeries::Bytes() const {
    if (!kept_) return {};
    std::string out = bytes_;
    if (repeats_ > 0) PutUnsigned(out, std::uint64_t(repeats_));
    return out;
}

// Adds the stored changes to last_ without zeroing it and leaves kept_ as it is, so it needs a
// newly constructed series.
void TShareSeries::GoOnFrom(std::string_view bytes) {
    bytes_.clear();
    frames_ = repeats_ = 0;
    std::size_t at = 0, entry = 0;
    std::uint64_t tag = 0;
    // Decoded as Read checked them; a last run of repeats stays open, so that the
    // bytes are those of one series run on.
    while (entry = at, at < bytes.size() && GetUnsigned(bytes, at, tag)) {
        if (tag > 0) {
            if (at == bytes.size()) {
                bytes_.assign(bytes.substr(0, entry));
                repeats_ = std::int64_t(tag);
                frames_ += repeats_;
                return;
            }
            frames_ += std::int64_t(tag);
            continue;
        }
        for (std::int32_t& c : last_) {
            std::uint64_t d = 0;
            GetUnsigned(bytes, at, d);
            c = std::int32_t(c + Unzigzag(d));
        }
        ++frames_;
    }
    bytes_.assign(bytes);
    Bound();
}

std::string TShareSeries::Read(std::string_view bytes, std::size_t markets, std::int64_t frames, std::int32_t cells,
                               const TEach& each) {
    std::vector<std::int32_t> counts(markets, 0);
    std::int64_t frame = 0;
    std::size_t at = 0;
    while (at < bytes.size()) {
        std::uint64_t tag = 0;
        if (!GetUnsigned(bytes, at, tag)) return "a share history entry runs past the end";
        if (tag > 0) {
            if (frame == 0) return "a share history that repeats a frame before its first";
            // Compared with the frames still open, so that a huge tag is refused before it could
            // overflow frame.
            if (tag > std::uint64_t(frames - frame)) return "a share history of more frames than the state's";
            if (each) each(frame, frame + std::int64_t(tag) - 1, counts);
            frame += std::int64_t(tag);
            continue;
        }
        if (frame == frames) return "a share history of more frames than the state's";
        for (std::int32_t& c : counts) {
            std::uint64_t d = 0;
            if (!GetUnsigned(bytes, at, d)) return "a share history entry runs past the end";
            // Formed in 64 bits: a decoded change lies within 2^62 either way, so adding a 32-bit
            // count cannot overflow.
            const std::int64_t v = std::int64_t(c) + Unzigzag(d);
            if (v < 0 || v > cells) return "a market's share history count " + std::to_string(v) + " is outside 0.." +
                                           std::to_string(cells);
            c = std::int32_t(v);
        }
        if (each) each(frame, frame, counts);
        ++frame;
    }
    if (frame != frames)
        return "a share history of " + std::to_string(frame) + " frames, expected " + std::to_string(frames);
    return {};
}

}  // namespace orvalis
