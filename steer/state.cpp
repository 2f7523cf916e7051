/*
 * Turns a world standing between two frames into one byte string and back. SaveState finishes owed
 * painting, writes the tagged sections into a body and puts a header with the body's length and
 * checksum in front. ReadState checks the header, then lets TStateReader take the sections in the
 * same order into a TSavedState, which reaches the caller only if every check held. RestoreState
 * rebuilds a world from that, provided the picture size and market count already agree. Writer,
 * reader and the byte counts below describe one layout and have to change together.
 */
#include "steer/state.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <limits>

#include "platform/arithmetic.h"
#include "platform/rtl.h"
#include "steer/bounds.h"
#include "steer/fast/frame_fast.h"
#include "steer/settings.h"
#include "steer/state_bytes.h"

namespace orvalis {

// What the frames carry from one to the next beyond the world's public fields.
struct TWorldStateAccess {
    // Paints what a frame left unpainted, so that OffScreen and the picture hold
    // everything the next frame reads. The distances a frame owes stay owed: the
    // state holds only their count (DistanceCount).
    static void Settle(TWorld& w) {
        w.PaintPicture();
        if (w.cellsUnpainted_) {
            w.fast_->PaintLast(w.OffScreen->Canvas());
            // Drawn after the cells, so that the markets lie on top of them.
            w.DrawMarkts(w.OffScreen->Canvas());
            w.cellsUnpainted_ = false;
        }
    }
    // How many distances cell i holds once those owed to it are written.
    static std::size_t DistanceCount(const TWorld& w, std::size_t i) { return w.fast_->DistanceLength(w, i); }
    static bool ColoursKept(const TWorld& w) { return w.repeat_.coloursKept; }
    // Clears both flags for owed painting, so RestoreState has to call it before
    // LeavePictureBehind, which sets one of them again.
    static void Restore(TWorld& w, bool coloursKept, bool repeated) {
        w.repeat_ = {};
        w.repeat_.coloursKept = coloursKept;
        w.repeat_.repeated = repeated;
        w.cellsUnpainted_ = w.pictureBehind_ = false;
        // Nothing the fast frame measured before belongs to these cells.
        w.fast_->ForgetCells();
    }
    // The picture is OffScreen's copy, left for PaintPicture to make.
    static void LeavePictureBehind(TWorld& w) { w.pictureBehind_ = true; }
};

namespace {

using state::TByteReader;
using state::TByteWriter;

constexpr char kMagic[8] = {'O', 'R', 'V', 'S', 'T', 'A', 'T', 'E'};
// Magic word 8, format version 4, section count 4, body length 8, checksum 4 and a reserved field
// 4 make 32 bytes.
constexpr std::size_t kHeaderSize = 32;
constexpr std::size_t kMaxVersionText = 64;
// As WriteMarket lays it out: six 32-bit fields (24) and three doubles (24). MarketsSection
// multiplies this by the market count to check the section's size.
constexpr std::size_t kMarketBytes = 48;
// As WriteCell lays it out: twelve 32-bit fields (48) and two doubles (16). A field added there
// must be counted here, or CellsSection refuses the state.
constexpr std::size_t kCellBytes = 64;
// Colour 4, pen width 4, pen style 1 and brush colour 4.
constexpr std::size_t kCanvasBytes = 13;
constexpr std::int32_t kMaxPenWidth = 1024;

// The sections in their order.
constexpr char kProgram[] = "PROG", kControls[] = "CTRL", kWorld[] = "WRLD", kMarkets[] = "MRKT",
               kCells[] = "CELL", kCanvases[] = "CNVS", kOffScreen[] = "OFFS", kPicture[] = "SHOW",
               kHistory[] = "HIST", kArithmetic[] = "ARTH";
// The sections of each format version: the first had no share history, the second
// not the saving machine's arithmetic.
constexpr std::uint32_t kSectionsV1 = 8, kSectionsV2 = 9, kSections = 10;
// The most bytes a share history may unpack to.
constexpr std::uint64_t kMaxHistoryBytes = TShareSeries::kMaxBytes;
// Deflate codes a run of 258 bytes in two bits at best: a packed byte never holds
// more than this many, so a section claims no more than that before it is unpacked.
constexpr std::uint64_t kDeflateRatioMax = 1032;

std::uint32_t Crc(std::string_view bytes) {
    uLong crc = crc32(0L, Z_NULL, 0);
    // crc32 takes at most 4 GiB at a time.
    for (std::size_t at = 0; at < bytes.size();) {
        // Each call gets the checksum so far, so the result is that of the whole body however it
        // is cut into pieces.
        const std::size_t n = std::min<std::size_t>(bytes.size() - at, 1u << 30);
        crc = crc32(crc, reinterpret_cast<const Bytef*>(bytes.data() + at), uInt(n));
        at += n;
    }
    return std::uint32_t(crc);
}

// ---- writing ----

class TSectionWriter {
public:
    explicit TSectionWriter(TByteWriter& out) : out_(out) {}
    // Writes the tag and a length of 0 that End fills in. The place is kept as an offset because
    // the buffer may move as it grows. There is only one such offset, so sections cannot be
    // nested.
    void Begin(const char* tag) {
        out_.Raw(std::string_view(tag, 4));
        lengthAt_ = out_.Bytes.size();
        out_.U64(0);
    }
    // The 8 takes the length field itself off: with the field at offset 4 and 52 bytes written in
    // all, the payload is 52 - 4 - 8 = 40.
    void End() { out_.PatchU64(lengthAt_, out_.Bytes.size() - lengthAt_ - 8); }

private:
    TByteWriter& out_;
    std::size_t lengthAt_ = 0;
};

// The raw length, then the bytes as one raw deflate stream (the body's checksum
// covers them).
void Compressed(TByteWriter& out, std::string_view raw) {
    out.U64(raw.size());
    z_stream z{};
    // Negative window bits select raw deflate without zlib's own header and trailer; Inflate has
    // to pass the same -15.
    deflateInit2(&z, Z_BEST_SPEED, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(raw.data()));
    z.avail_in = uInt(raw.size());
    char chunk[1 << 16];
    int rc = Z_OK;
    // With Z_FINISH, deflate answers Z_OK as long as a full chunk leaves more output to come, and
    // Z_STREAM_END after the last piece. Only the used part of each chunk is appended.
    while (rc == Z_OK) {
        z.next_out = reinterpret_cast<Bytef*>(chunk);
        z.avail_out = sizeof chunk;
        rc = deflate(&z, Z_FINISH);
        out.Bytes.append(chunk, sizeof chunk - z.avail_out);
    }
    deflateEnd(&z);
}

// A view into the bitmap's own memory, four bytes a pixel; it holds only as long as the bitmap is
// neither resized nor destroyed.
std::string_view PixelBytes(const TBitmap& b) {
    return {reinterpret_cast<const char*>(b.Bits()), std::size_t(b.Width()) * std::size_t(b.Height()) * 4};
}

void WriteCanvas(TByteWriter& out, const TCanvas& c) {
    out.U32(c.Pen.Color);
    out.I32(c.Pen.Width);
    out.U8(std::uint8_t(c.Pen.Style));
    out.U32(c.Brush.Color);
}

void WriteMarket(TByteWriter& out, const TAgent& m) {
    out.I32(m.PositionX());
    out.I32(m.PositionY());
    out.I32(m.Radius());
    out.F64(m.StepX());
    out.F64(m.StepY());
    out.U32(m.FillColor());
    out.I32(m.Number());
    out.I32(m.Customers);
    out.F64(m.Price);
}

// Writes how many distances the cell has, not the distances: RestoreState computes them again from
// the markets' positions. The number is cut to the market count because the reader accepts only 0
// or exactly that count.
void WriteCell(TByteWriter& out, const TCell& c, std::size_t distances, std::size_t markets) {
    for (std::int32_t v : {c.PositionX(), c.PositionY(), c.ReihPosY(), c.SpaltPosX(), c.Size()}) out.I32(v);
    out.F64(c.StepX());
    out.F64(c.StepY());
    out.U32(c.FillColor());
    for (std::int32_t v : {c.State(), c.Passed(), c.Distance(), c.MaxRente(), c.ChosenMarkt}) out.I32(v);
    out.U32(std::uint32_t(std::min(distances, markets)));
}

}  // namespace

TSavedControls ControlsOf(const TSteering& s) {
    return {s.ProdKostPosition(), s.FahrtKostPosition(), s.SkalenPosition(), s.MoveMarktChecked()};
}

std::string SaveState(TWorld& world, const TSavedControls& controls, std::int64_t frame, std::string_view version,
                      bool controlsMoved, const TShareSeries* history) {
    // Has to come before any pixels or canvases are written, since it still paints into OffScreen.
    // This is also why the world is not const here.
    TWorldStateAccess::Settle(world);
    TImage& picture = world.Steering().ImagePaint();
    TByteWriter body;
    TSectionWriter section(body);
    section.Begin(kProgram);
    // Cut to the longest text that Program accepts; a longer one would make the state unreadable.
    const std::string_view v = version.substr(0, kMaxVersionText);
    body.U32(std::uint32_t(v.size()));
    body.Raw(v);
    body.I64(frame);
    section.End();

    section.Begin(kControls);
    for (int c : {controls.ProdKost, controls.FahrtKost, controls.Skalen}) body.I32(c);
    body.U8(controls.Move ? 1 : 0);
    body.U32(RandSeed);
    body.U8(world.Paused != 0 ? 1 : 0);
    body.U8(std::uint8_t(world.Painting));
    body.U8(TWorldStateAccess::ColoursKept(world) ? 1 : 0);
    // Controls moved since the last frame clear the flag, so the state does not present that frame
    // as a repeat under the new positions.
    body.U8(world.FrameRepeated() && !controlsMoved ? 1 : 0);
    section.End();

    section.Begin(kWorld);
    for (std::int32_t x : {picture.Left, picture.Top, picture.Width, picture.Height, world.RowCount, world.ColCount,
                           world.BoundLeft, world.BoundTop, world.BoundRight, world.BoundBottom})
        body.I32(x);
    body.I32(std::int32_t(world.MarktList.size()));
    section.End();

    section.Begin(kMarkets);
    for (const auto& m : world.MarktList) WriteMarket(body, *m);
    section.End();

    section.Begin(kCells);
    // The cells go into a buffer of their own first, because Compressed writes the raw length
    // ahead of the packed bytes and needs the whole run at once.
    TByteWriter cells;
    cells.Bytes.reserve(world.Cells().All().size() * kCellBytes);
    const std::span<const TCell> all = world.Cells().All();
    for (std::size_t i = 0; i < all.size(); ++i)
        WriteCell(cells, all[i], TWorldStateAccess::DistanceCount(world, i), world.MarktList.size());
    Compressed(body, cells.Bytes);
    section.End();

    section.Begin(kCanvases);
    WriteCanvas(body, world.OffScreen->Canvas());
    WriteCanvas(body, picture.Canvas());
    section.End();

    section.Begin(kOffScreen);
    Compressed(body, PixelBytes(*world.OffScreen));
    section.End();
    section.Begin(kPicture);
    const std::string_view shown = PixelBytes(picture.Picture()), offScreen = PixelBytes(*world.OffScreen);
    // The comparison covers size and content. When they agree, the section is just a length of 0,
    // which saves packing the same pixels twice; PictureSection recognises it by its 8 bytes.
    if (shown == offScreen)
        body.U64(0);  // the same pixels
    else
        Compressed(body, shown);
    section.End();
    section.Begin(kHistory);
    // A series dropped for its size is left out: the state says it has none.
    const bool kept = history != nullptr && history->Kept();
    // The flag byte stays outside the packed stream, so that HistorySection can tell a state
    // without history before it looks for a length.
    body.U8(kept ? 1 : 0);
    if (kept) Compressed(body, history->Bytes());
    section.End();
    section.Begin(kArithmetic);
    body.U64(ArithmeticFingerprint());
    section.End();

    // The header comes last in the making although it stands first in the bytes: it needs the
    // length and checksum of the finished body.
    TByteWriter out;
    out.Raw(std::string_view(kMagic, sizeof kMagic));
    out.U32(kStateFormatVersion);
    out.U32(kSections);
    out.U64(body.Bytes.size());
    out.U32(Crc(body.Bytes));
    out.U32(0);
    out.Raw(body.Bytes);
    // Bytes is a member of a local object, which a plain return would copy; the move hands the
    // buffer over.
    return std::move(out.Bytes);
}

// ---- reading ----

namespace {

std::string Num(std::uint64_t v) { return std::to_string(v); }

// Checks the body section by section while filling s_. Later sections depend on values checked
// earlier: the cells on the grid, the pixels on the picture size, the history on the frame number
// and market count. The order of the calls in Read is therefore both the order of the bytes and
// that of the dependencies.
class TStateReader {
public:
    TStateReader(std::string_view body, std::uint32_t version, TSavedState& s) : in_(body), version_(version), s_(s) {}

    std::string Read() {
        // The chain stops at the first section that fails. The last two are asked for only in the
        // versions that have them, so version 1 ends after the picture and version 2 after the
        // history.
        if (!Program() || !ControlsSection() || !WorldSection() || !MarketsSection() || !CellsSection() ||
            !CanvasesSection() || !Pixels(kOffScreen, s_.OffScreen) || !PictureSection() ||
            (version_ > 1 && !HistorySection()) || (version_ > 2 && !ArithmeticSection()))
            return error_;
        if (in_.Left() != 0) return "corrupted: " + Num(in_.Left()) + " bytes after the last section";
        return {};
    }

private:
    // Returns false every time, so a check can fail and leave its method in one statement. The
    // first message is kept.
    bool Fail(std::string what) {
        if (error_.empty()) error_ = "corrupted: " + std::move(what);
        return false;
    }

    // The next section, which must be tag; its payload.
    bool Section(const char* tag, std::string_view& payload) {
        const std::string_view t = in_.Raw(4);
        const std::uint64_t n = in_.U64();
        if (in_.Short) return Fail(std::string("section ") + tag + " missing");
        if (t != std::string_view(tag, 4)) return Fail(std::string("section ") + tag + " expected");
        if (n > in_.Left())
            return Fail(std::string("section ") + tag + " of " + Num(n) + " bytes runs past the end");
        // n was just compared with the bytes left in memory, so the cast loses nothing even where
        // size_t is narrower than 64 bits.
        payload = in_.Raw(std::size_t(n));
        return true;
    }
    // Sections of fixed size are compared with it before their fields are read, so their field
    // reads need no check of their own for running short.
    bool Exact(const char* tag, std::string_view payload, std::uint64_t expected) {
        if (payload.size() == expected) return true;
        return Fail(std::string("section ") + tag + " has " + Num(payload.size()) + " bytes, expected " +
                    Num(expected));
    }
    bool InRange(const char* what, std::int64_t v, std::int64_t min, std::int64_t max) {
        if (v >= min && v <= max) return true;
        return Fail(std::string(what) + " " + std::to_string(v) + " is outside " + std::to_string(min) + ".." +
                    std::to_string(max));
    }
    bool Flag(const char* what, std::uint8_t v, std::uint8_t max = 1) { return InRange(what, v, 0, max); }

    bool Program() {
        std::string_view p;
        if (!Section(kProgram, p)) return false;
        TByteReader r(p);
        const std::uint32_t n = r.U32();
        if (n > kMaxVersionText) return Fail("program version of " + Num(n) + " bytes");
        const std::string_view text = r.Raw(n);
        for (char c : text)
            if (std::uint8_t(c) < 0x20 || std::uint8_t(c) >= 0x7F) return Fail("program version is not plain text");
        s_.Version = std::string(text);
        s_.Frame = r.I64();
        // The size depends on the text's length, so it can be compared only now; a payload cut off
        // within the text or the frame number fails here. A version text of 5 bytes needs 4 + 5 +
        // 8 = 17.
        if (!Exact(kProgram, p, 4 + std::uint64_t(n) + 8)) return false;
        if (s_.Frame < 0) return Fail("frame " + std::to_string(s_.Frame) + " is below 0");
        if (s_.Frame > kFramesMax)
            return Fail("frame " + std::to_string(s_.Frame) + " is beyond the last frame number, " +
                        std::to_string(kFramesMax) + " (2^62)");
        return true;
    }

    bool ControlsSection() {
        std::string_view p;
        // Three positions (12), the move switch (1), the random seed (4) and four flags (4) make
        // 21 bytes.
        if (!Section(kControls, p) || !Exact(kControls, p, 21)) return false;
        TByteReader r(p);
        TSavedControls& c = s_.Controls;
        c.ProdKost = r.I32();
        c.FahrtKost = r.I32();
        c.Skalen = r.I32();
        const std::uint8_t move = r.U8();
        s_.RandSeed = r.U32();
        s_.Paused = r.U8();
        const std::uint8_t painting = r.U8(), kept = r.U8(), repeated = r.U8();
        if (!InRange("prod-kost", c.ProdKost, kProdKostSetting.Min, kProdKostSetting.Max) ||
            !InRange("fahrt-kost", c.FahrtKost, kFahrtKostSetting.Min, kFahrtKostSetting.Max) ||
            !InRange("skalen", c.Skalen, kSkalenSetting.Min, kSkalenSetting.Max) || !Flag("move switch", move) ||
            !Flag("pause flag", s_.Paused) || !Flag("painting", painting) || !Flag("repeat watch", kept) ||
            !Flag("repeat flag", repeated))
            return false;
        c.Move = move != 0;
        // The cast comes after the check to 0..1, so no other number becomes a TPainting.
        s_.Painting = TPainting(painting);
        s_.ColoursKept = kept != 0;
        s_.Repeated = repeated != 0;
        return true;
    }

    bool WorldSection() {
        std::string_view p;
        // Ten numbers of the picture, grid and bounds and then the market count, four bytes each.
        if (!Section(kWorld, p) || !Exact(kWorld, p, 44)) return false;
        TByteReader r(p);
        s_.Left = r.I32();
        s_.Top = r.I32();
        s_.Width = r.I32();
        s_.Height = r.I32();
        s_.RowCount = r.I32();
        s_.ColCount = r.I32();
        s_.BoundLeft = r.I32();
        s_.BoundTop = r.I32();
        s_.BoundRight = r.I32();
        s_.BoundBottom = r.I32();
        const std::int32_t markets = r.I32();
        // These limits also bound what later sections allocate: a picture of 4096 x 4096 pixels
        // takes 64 MiB, far from overflowing the size computations.
        if (!InRange("picture width", s_.Width, kPictureSideMin, kPictureSideMax) ||
            !InRange("picture height", s_.Height, kPictureSideMin, kPictureSideMax) ||
            !InRange("market count", markets, kMarketsMin, kMarketsMax))
            return false;
        s_.MarketCount = markets;
        // The grid follows from the picture size, so the stored counts must agree with it: 450 / 8
        // = 56.25 gives 56 rows and 770 / 8 = 96.25 gives 96 columns. CellsSection takes its
        // expected size from these counts.
        const auto rows = std::int32_t(Round(static_cast<long double>(s_.Height) / kGridSpacing));
        const auto cols = std::int32_t(Round(static_cast<long double>(s_.Width) / kGridSpacing));
        if (s_.RowCount != rows || s_.ColCount != cols)
            return Fail("grid of " + std::to_string(s_.RowCount) + " x " + std::to_string(s_.ColCount) +
                        " does not fit the picture");
        return true;
    }

    bool MarketsSection() {
        std::string_view p;
        if (!Section(kMarkets, p) || !Exact(kMarkets, p, std::uint64_t(s_.MarketCount) * kMarketBytes)) return false;
        TByteReader r(p);
        s_.Markets.resize(std::size_t(s_.MarketCount));
        for (std::size_t i = 0; i < s_.Markets.size(); ++i) {
            TSavedMarket& m = s_.Markets[i];
            m.PositionX = r.I32();
            m.PositionY = r.I32();
            m.Radius = r.I32();
            m.StepX = r.F64();
            m.StepY = r.F64();
            m.FillColor = r.U32();
            m.Number = r.I32();
            m.Customers = r.I32();
            m.Price = r.F64();
            if (!InRange("market radius", m.Radius, 0, kPictureSideMax)) return false;
            // Markets are stored in list order, and each must carry its own index as its number,
            // so a gap, a duplicate or a swap is refused.
            if (m.Number != std::int32_t(i)) return Fail("market " + Num(i) + " has the number " + std::to_string(m.Number));
        }
        return true;
    }

    // The raw length, checked to be expected and to be what the packed bytes can
    // hold, before anything is allocated for them.
    bool Claims(const char* tag, std::string_view payload, std::uint64_t expected) {
        TByteReader r(payload);
        const std::uint64_t raw = r.U64();
        if (r.Short) return Fail(std::string("section ") + tag + " has no length");
        if (raw != expected)
            return Fail(std::string("section ") + tag + " holds " + Num(raw) + " bytes, expected " + Num(expected));
        // The length was read without running short, so the payload has at least 8 bytes and the
        // subtraction cannot wrap.
        return Packs(tag, payload.size() - 8, raw);
    }
    bool Packs(const char* tag, std::uint64_t packed, std::uint64_t raw) {
        // 100 packed bytes may claim at most 100 * 1032 = 103200 raw ones. This keeps a short
        // section from asking for a large allocation.
        if (raw <= packed * kDeflateRatioMax) return true;
        return Fail(std::string("section ") + tag + " claims " + Num(raw) + " bytes, more than its " + Num(packed) +
                    " packed bytes can hold (at most " + Num(packed * kDeflateRatioMax) + ")");
    }

    // The raw length, checked to be expected, then the bytes inflated into out.
    bool Inflate(const char* tag, std::string_view payload, std::size_t expected, void* out) {
        // The caller provides room for expected bytes at out. It has also checked the claimed
        // length beforehand, since its buffer already exists when this runs.
        TByteReader r(payload);
        const std::uint64_t raw = r.U64();
        if (r.Short) return Fail(std::string("section ") + tag + " has no length");
        if (raw != expected)
            return Fail(std::string("section ") + tag + " holds " + Num(raw) + " bytes, expected " + Num(expected));
        const std::string_view packed = payload.substr(8);
        z_stream z{};
        if (inflateInit2(&z, -15) != Z_OK) return Fail("cannot inflate");
        z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(packed.data()));
        z.avail_in = uInt(packed.size());
        z.next_out = static_cast<Bytef*>(out);
        z.avail_out = uInt(expected);
        // The whole output has room in one piece, so a single call with Z_FINISH has to reach the
        // end of the stream.
        const int rc = inflate(&z, Z_FINISH);
        // All three are needed: the stream must end, fill the output exactly and use up the packed
        // bytes. A stream that is too short leaves room in the output, one that is too long does
        // not reach its end, and bytes after the stream stay in avail_in.
        const bool whole = rc == Z_STREAM_END && z.avail_out == 0 && z.avail_in == 0;
        inflateEnd(&z);
        if (!whole) return Fail(std::string("section ") + tag + " does not inflate to its " + Num(expected) + " bytes");
        return true;
    }

    bool CellsSection() {
        std::string_view p;
        if (!Section(kCells, p)) return false;
        // WorldSection has tied both counts to the picture size. The standard picture gives 56 *
        // 96 = 5376 cells, or 344064 raw bytes.
        const std::size_t count = std::size_t(s_.RowCount) * std::size_t(s_.ColCount);
        if (!Claims(kCells, p, count * kCellBytes)) return false;
        std::string raw(count * kCellBytes, '\0');
        if (!Inflate(kCells, p, raw.size(), raw.data())) return false;
        TByteReader r(raw);
        s_.Cells.resize(count);
        for (TSavedCell& c : s_.Cells) {
            c.PositionX = r.I32();
            c.PositionY = r.I32();
            c.ReihPosY = r.I32();
            c.SpaltPosX = r.I32();
            c.Size = r.I32();
            c.StepX = r.F64();
            c.StepY = r.F64();
            c.FillColor = r.U32();
            c.State = r.I32();
            c.Passed = r.I32();
            c.Distance = r.I32();
            c.MaxRente = r.I32();
            c.ChosenMarkt = r.I32();
            c.DistanceCount = r.U32();
            if (!InRange("cell size", c.Size, 0, kPictureSideMax) ||
                !InRange("chosen market", c.ChosenMarkt, 0, s_.MarketCount - 1))
                return false;
            // A cell has either no distances or one for each market. RestoreState takes 0 as the
            // sign not to compute any.
            if (c.DistanceCount != 0 && c.DistanceCount != std::uint32_t(s_.MarketCount))
                return Fail("a cell with " + Num(c.DistanceCount) + " distances for " + Num(s_.MarketCount) +
                            " markets");
        }
        return true;
    }

    bool Canvas(TByteReader& r, TSavedCanvas& c) {
        c.Pen.Color = r.U32();
        c.Pen.Width = r.I32();
        const std::uint8_t style = r.U8();
        c.Brush.Color = r.U32();
        if (!InRange("pen width", c.Pen.Width, 0, kMaxPenWidth) || !Flag("pen style", style)) return false;
        c.Pen.Style = TPenStyle(style);
        return true;
    }

    bool CanvasesSection() {
        std::string_view p;
        if (!Section(kCanvases, p) || !Exact(kCanvases, p, 2 * kCanvasBytes)) return false;
        TByteReader r(p);
        // Both canvases are read from the same reader, and && keeps them in the order they were
        // written: OffScreen first, then the picture.
        return Canvas(r, s_.OffScreenCanvas) && Canvas(r, s_.PictureCanvas);
    }

    bool Pixels(const char* tag, std::vector<TPixel>& out) {
        std::string_view p;
        return Section(tag, p) && Inflated(tag, p, out);
    }
    bool Inflated(const char* tag, std::string_view p, std::vector<TPixel>& out) {
        // Uses the width and height that WorldSection accepted, so it may run only after that
        // section. The claim is checked before the pixels are allocated.
        const std::size_t pixels = std::size_t(s_.Width) * std::size_t(s_.Height);
        if (!Claims(tag, p, pixels * sizeof(TPixel))) return false;
        out.resize(pixels);
        return Inflate(tag, p, out.size() * sizeof(TPixel), out.data());
    }

    // The picture, or a raw length of 0 for the off-screen bitmap's pixels.
    bool PictureSection() {
        std::string_view p;
        if (!Section(kPicture, p)) return false;
        // A picture has at least 8 x 8 pixels, so 0 is never the length of real pixel data. A zero
        // length followed by more bytes is not taken for the short form and fails in Claims.
        s_.PictureIsOffScreen = p.size() == 8 && TByteReader(p).U64() == 0;
        if (s_.PictureIsOffScreen) return true;
        return Inflated(kPicture, p, s_.Picture);
    }

    // A flag, and where it is set the share series of every frame up to the state's.
    bool HistorySection() {
        std::string_view p;
        if (!Section(kHistory, p)) return false;
        if (p.empty()) return Fail("section HIST is empty");
        const std::uint8_t kept = std::uint8_t(p[0]);
        if (!Flag("share history flag", kept)) return false;
        // Without a history nothing may follow the flag, and HasHistory is not set.
        if (kept == 0) return Exact(kHistory, p, 1);
        const std::string_view packed = p.substr(1);
        TByteReader r(packed);
        const std::uint64_t raw = r.U64();
        if (r.Short) return Fail("section HIST has no length");
        // A frame takes at least one byte, and at most one and ten per market.
        const std::uint64_t frames = std::uint64_t(s_.Frame) + 1;
        // The multiplication is reached only with at most 2^28 frames, where it fits easily. Ten
        // frames of 10 markets allow 10 * (1 + 100) = 1010 bytes.
        const std::uint64_t most = frames > kMaxHistoryBytes ? kMaxHistoryBytes
                                                             : std::min(kMaxHistoryBytes, frames * (1 + 10 * std::uint64_t(s_.MarketCount)));
        // There is at least one frame to describe, so an empty history cannot be right either.
        if (raw == 0 || raw > most) return Fail("section HIST holds " + Num(raw) + " bytes, allowed 1.." + Num(most));
        if (!Packs(kHistory, packed.size() - 8, raw)) return false;
        s_.History.assign(std::size_t(raw), '\0');
        if (!Inflate(kHistory, packed, s_.History.size(), s_.History.data())) return false;
        // Walks all entries without a callback, so GoOnFrom can later decode the same bytes
        // without checking them. No market may have more cells than the grid.
        const std::string what = TShareSeries::Read(s_.History, std::size_t(s_.MarketCount), std::int64_t(frames),
                                                    s_.RowCount * s_.ColCount);
        if (!what.empty()) return Fail(what);
        s_.HasHistory = true;
        return true;
    }

    bool ArithmeticSection() {
        std::string_view p;
        if (!Section(kArithmetic, p) || !Exact(kArithmetic, p, 8)) return false;
        s_.Arithmetic = TByteReader(p).U64();
        return true;
    }

    TByteReader in_;
    std::uint32_t version_;
    TSavedState& s_;
    std::string error_;
};

}  // namespace

std::string ReadState(std::string_view bytes, TSavedState& state) {
    if (bytes.size() < sizeof kMagic || std::memcmp(bytes.data(), kMagic, sizeof kMagic) != 0)
        return "not an Orvalis state file (no ORVSTATE magic word)";
    TByteReader header(bytes.substr(sizeof kMagic));
    const std::uint32_t version = header.U32();
    const std::uint32_t sections = header.U32();
    const std::uint64_t length = header.U64();
    const std::uint32_t crc = header.U32();
    const std::uint32_t reserved = header.U32();
    if (header.Short) return "truncated: " + Num(bytes.size()) + " bytes, shorter than the header";
    // Asked before the other header fields are judged, so that a state of a later format is
    // reported as newer and not as corrupted.
    if (version > kStateFormatVersion)
        return "format version " + Num(version) + " is newer than this program reads (" + Num(kStateFormatVersion) +
               ")";
    if (version == 0) return "corrupted: format version 0";
    if (reserved != 0) return "corrupted: header field 7 is " + Num(reserved) + ", expected 0";
    // The section count is fixed by the version; a header in which the two disagree is refused.
    const std::uint32_t expected = version == 1 ? kSectionsV1 : version == 2 ? kSectionsV2 : kSections;
    if (sections != expected) return "corrupted: " + Num(sections) + " sections, expected " + Num(expected);
    // The header was read in full, so there are at least 32 bytes and the difference cannot wrap.
    const std::uint64_t have = bytes.size() - kHeaderSize;
    if (length > have) return "truncated: " + Num(bytes.size()) + " bytes of " + Num(kHeaderSize + length);
    if (length < have) return "corrupted: " + Num(have - length) + " bytes after the end of the state";
    const std::string_view body = bytes.substr(kHeaderSize);
    // Covers the body only; the header fields are checked one by one above. The sections' own
    // checks are still needed, since a matching checksum says nothing about whether the values are
    // in range.
    if (Crc(body) != crc) return "corrupted: checksum mismatch";
    // Filled apart from the caller's state, which therefore stays as it was when any section
    // fails.
    TSavedState s;
    std::string error = TStateReader(body, version, s).Read();
    if (error.empty()) state = std::move(s);
    return error;
}

namespace {

void RestoreCanvas(const TSavedCanvas& s, TCanvas& c) {
    c.Pen = s.Pen;
    c.Brush = s.Brush;
}

// Copies as many pixels as were saved, so the bitmap must already have the saved size.
void RestoreBitmap(const std::vector<TPixel>& pixels, TBitmap& b) {
    std::copy(pixels.begin(), pixels.end(), b.Bits());
}

void RestoreCell(const TSavedCell& s, TCell& c) {
    c.SetPositionX(s.PositionX);
    c.SetPositionY(s.PositionY);
    c.SetReihPosY(s.ReihPosY);
    c.SetSpaltPosX(s.SpaltPosX);
    c.SetSize(s.Size);
    c.SetStepX(s.StepX);
    c.SetStepY(s.StepY);
    c.SetFillColor(s.FillColor);
    c.SetState(s.State);
    c.SetPassed(s.Passed);
    c.SetMaxRente(s.MaxRente);
    c.ChosenMarkt = s.ChosenMarkt;
    c.SetDistance(s.Distance);
}

std::unique_ptr<TAgent> RestoredMarket(const TSavedMarket& s) {
    auto m = std::make_unique<TAgent>();
    m->SetPositionX(s.PositionX);
    m->SetPositionY(s.PositionY);
    m->SetRadius(s.Radius);
    m->SetStepX(s.StepX);
    m->SetStepY(s.StepY);
    m->SetFillColor(s.FillColor);
    m->SetNumber(s.Number);
    m->Customers = s.Customers;
    m->Price = s.Price;
    return m;
}

}  // namespace

// Restores what the world itself holds. The random seed, the control positions, the frame number
// and the share history are not applied here and remain in s.
bool RestoreState(const TSavedState& s, TWorld& world) {
    TSteering& steering = world.Steering();
    TImage& picture = steering.ImagePaint();
    // Checked before anything is touched, so a false return leaves the world as it was.
    if (picture.Width != s.Width || picture.Height != s.Height || world.MarketCount() != s.MarketCount) return false;
    // Comes before anything is restored, because the saved markets are appended to MarktList below
    // and the grid is created again.
    world.FormDestroy();
    TWorldStateAccess::Restore(world, s.ColoursKept, s.Repeated);
    world.Paused = s.Paused;
    world.Painting = s.Painting;
    world.RowCount = s.RowCount;
    world.ColCount = s.ColCount;
    world.BoundLeft = s.BoundLeft;
    world.BoundTop = s.BoundTop;
    world.BoundRight = s.BoundRight;
    world.BoundBottom = s.BoundBottom;
    steering.SetupColours();
    steering.SetupParameterLabels();
    // The markets must be in place before the cells, whose distances are computed from them.
    for (const TSavedMarket& m : s.Markets) world.MarktList.push_back(RestoredMarket(m));
    world.CellsToChange().SetShape(s.RowCount, s.ColCount);
    world.CellsToChange().CreateAll();
    // The loop uses one index for the new cells and the saved ones, so s.Cells must hold RowCount
    // * ColCount entries, as CellsSection makes sure.
    const std::span<TCell> cells = world.CellsToChange().All();
    for (std::size_t i = 0; i < cells.size(); ++i) {
        cells[i].MarktDist.SetLength(s.Cells[i].DistanceCount);
        // The distances a frame leaves are those to the markets where they stand.
        if (s.Cells[i].DistanceCount != 0) cells[i].NextMarkt(world.Markts());
        // Comes after NextMarkt, so that the saved fields stand whatever that call has written
        // into the cell.
        RestoreCell(s.Cells[i], cells[i]);
    }
    world.OffScreen = std::make_unique<TBitmap>(s.Width, s.Height);
    RestoreBitmap(s.OffScreen, *world.OffScreen);
    RestoreCanvas(s.OffScreenCanvas, world.OffScreen->Canvas());
    // Making the picture can wait only if its pixels equal OffScreen's, frames paint on request
    // and no picture exists yet. The canvas settings are captured by value, since s may be gone by
    // the time the picture is made.
    if (s.PictureIsOffScreen && s.Painting == TPainting::OnRequest && !picture.HasPicture()) {
        // Frames that paint on request: the picture is made when something reads it.
        picture.PaintWhenMade([canvas = s.PictureCanvas](TBitmap& shown) { RestoreCanvas(canvas, shown.Canvas()); });
        // Has to follow Restore, which clears this flag.
        TWorldStateAccess::LeavePictureBehind(world);
    } else {
        TBitmap& shown = picture.Picture();
        // The size is set first, so that the copy below finds room for every pixel.
        shown.SetSize(s.Width, s.Height);
        RestoreBitmap(s.PictureIsOffScreen ? s.OffScreen : s.Picture, shown);
        RestoreCanvas(s.PictureCanvas, shown.Canvas());
    }
    picture.Invalidate();
    steering.ShowMarketCount(int(world.MarktList.size()));
    return true;
}

std::string ArithmeticNotice(const TSavedState& state) {
    const std::uint64_t here = ArithmeticFingerprint();
    // States of the first two formats carry no fingerprint and give no notice, just like a state
    // saved under the same arithmetic. A difference yields only a text; it does not stop the state
    // from being restored.
    if (!state.Arithmetic || *state.Arithmetic == here) return {};
    return "saved on a machine of another arithmetic (fingerprint " + ArithmeticHex(*state.Arithmetic) +
           ", this machine's " + ArithmeticHex(here) +
           "); the run goes on here, and may from here on differ from the one the saving machine gives";
}

}  // namespace orvalis
