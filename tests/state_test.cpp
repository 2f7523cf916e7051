// A saved state goes on exactly as the world it was saved from; a file that is not a
// good state is refused, whatever is wrong with it, before anything is built from it.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "platform/arithmetic.h"
#include "steer/state.h"
#include "world_fixture.h"

namespace orvalis {
namespace {

using testing::Snapshot;
using testing::WorldSnapshot;

struct TCase {
    const char* name;
    int width, height, markets;
    bool move;
    TPainting painting;
    int framesA, framesB;
    int fahrtKostAfter = 0;  // a control moved right after loading, 0: none
    bool repeatedAtA = false;  // the state is saved after a repeated frame
    // How the loaded world paints: a window's state goes on in a headless tool and
    // the other way round.
    std::optional<TPainting> loadedAs = std::nullopt;
};

class TStateRun {
public:
    TStateRun(const TCase& c) : steering(c.width, c.height), world(steering, c.markets) {
        steering.Move = c.move;
        steering.Skalen = 60;
        world.Painting = c.painting;
    }
    void Frames(int n) {
        for (int i = 0; i < n; ++i) {
            bool done = true;
            world.ApplicationEvents1Idle(done);
        }
    }
    WorldSnapshot Settled() {
        world.PaintPicture();
        world.WriteDistances();
        return Snapshot(world);
    }
    TFixedSteering steering;
    TWorld world;
};

const TCase kCases[] = {
    {"still_on_request", 770, 450, 10, false, TPainting::OnRequest, 30, 20},
    {"moving_on_request", 770, 450, 10, true, TPainting::OnRequest, 25, 25},
    {"moving_every_frame", 770, 450, 10, true, TPainting::EveryFrame, 12, 9},
    {"odd_size_moving", 101, 37, 3, true, TPainting::OnRequest, 40, 17},
    {"many_markets", 300, 200, 100, true, TPainting::OnRequest, 6, 6},
    {"at_setup", 770, 450, 10, true, TPainting::OnRequest, 0, 5},
    {"repeated_then_changed", 200, 120, 4, false, TPainting::OnRequest, 60, 10, 50, true},
    {"window_to_headless", 770, 450, 10, true, TPainting::EveryFrame, 15, 10, 0, false, TPainting::OnRequest},
    {"headless_to_window", 770, 450, 10, true, TPainting::OnRequest, 15, 10, 0, false, TPainting::EveryFrame},
};

class StateContinues : public ::testing::TestWithParam<TCase> {};

TEST_P(StateContinues, AsOneRun) {
    const TCase& c = GetParam();
    RandSeed = 0;
    TStateRun whole(c);
    whole.world.FormCreate();
    whole.Frames(c.framesA);
    const bool repeated = whole.world.FrameRepeated();
    if (c.fahrtKostAfter) whole.steering.FahrtKost = c.fahrtKostAfter;
    whole.Frames(c.framesB);
    const WorldSnapshot expected = whole.Settled();
    const bool expectedRepeat = whole.world.FrameRepeated();

    RandSeed = 0;
    TStateRun first(c);
    first.world.FormCreate();
    first.Frames(c.framesA);
    const auto lengths = [](const TWorld& w) {
        std::vector<std::size_t> out;
        for (const TCell& cell : w.Cells().All()) out.push_back(cell.MarktDist.Length());
        return out;
    };
    const std::vector<std::size_t> owedLengths = lengths(first.world);
    const std::string bytes = SaveState(first.world, ControlsOf(first.steering), c.framesA, "test");
    // Saving sizes no distance array a headless frame left owed: the state holds the
    // count alone, the same as once the distances are written (the loaded world's
    // bytes below).
    EXPECT_EQ(lengths(first.world), owedLengths);

    RandSeed = 12345;  // the state's random source is taken from it, not from here
    TSavedState state;
    ASSERT_EQ(ReadState(bytes, state), "");
    EXPECT_EQ(state.Frame, c.framesA);
    EXPECT_EQ(state.Repeated, repeated);
    if (c.repeatedAtA) {
        EXPECT_TRUE(repeated);
    }
    TStateRun second(c);
    ASSERT_TRUE(RestoreState(state, second.world));
    // The random state is the caller's to take (a run takes it).
    EXPECT_EQ(RandSeed, 12345u);
    RandSeed = state.RandSeed;
    // A headless world's picture is OffScreen's copy; it is made when read.
    const bool headless = state.Painting == TPainting::OnRequest && state.PictureIsOffScreen;
    EXPECT_EQ(second.steering.Image.HasPicture(), !headless);
    // Saving the loaded world gives the same bytes: nothing is left out.
    EXPECT_EQ(SaveState(second.world, ControlsOf(second.steering), c.framesA, "test"), bytes);
    if (c.fahrtKostAfter) second.steering.FahrtKost = c.fahrtKostAfter;
    if (c.loadedAs) second.world.Painting = *c.loadedAs;
    second.Frames(c.framesB);
    EXPECT_TRUE(second.Settled() == expected);
    EXPECT_EQ(second.world.FrameRepeated(), expectedRepeat);
}

INSTANTIATE_TEST_SUITE_P(Splits, StateContinues, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(StateRestore, RefusesAnotherPictureOrMarketCount) {
    RandSeed = 0;
    TStateRun run(kCases[0]);
    run.world.FormCreate();
    TSavedState state;
    ASSERT_EQ(ReadState(SaveState(run.world, ControlsOf(run.steering), 0, "x"), state), "");
    TFixedSteering wide(771, 450);
    TWorld a(wide, 10);
    EXPECT_FALSE(RestoreState(state, a));
    TFixedSteering same;
    TWorld b(same, 11);
    EXPECT_FALSE(RestoreState(state, b));
}

// ---- bad files ----

// A small good state: a 16 x 16 picture, one market, a few frames, and their shares
// (sharesKept of the frames' shares, all of them unless given).
std::string SmallState(int sharesKept = 4) {
    RandSeed = 0;
    TStateRun run({"small", 16, 16, 1, true, TPainting::OnRequest, 3, 0});
    run.world.FormCreate();
    TShareSeries shares(1);
    shares.Add(run.world);
    for (int f = 1; f <= 3; ++f) {
        run.Frames(1);
        if (f < sharesKept) shares.Add(run.world);
    }
    return SaveState(run.world, ControlsOf(run.steering), 3, "0.1.0", false, &shares);
}

constexpr std::size_t kHeader = 32;

// The body's checksum made good again after a change.
void Reseal(std::string& file) {
    const uLong crc = crc32(0L, reinterpret_cast<const Bytef*>(file.data() + kHeader), uInt(file.size() - kHeader));
    for (int i = 0; i < 4; ++i) file[24 + std::size_t(i)] = char(std::uint8_t(crc >> (8 * i)));
}

// Where the payload of a section starts.
std::size_t PayloadOf(const std::string& file, const char* tag) {
    std::size_t at = kHeader;
    while (at + 12 <= file.size()) {
        std::uint64_t n = 0;
        std::memcpy(&n, file.data() + at + 4, 8);
        if (file.compare(at, 4, tag) == 0) return at + 12;
        at += 12 + std::size_t(n);
    }
    ADD_FAILURE() << "no section " << tag;
    return 0;
}

void Put32(std::string& file, std::size_t at, std::uint32_t v) { std::memcpy(file.data() + at, &v, 4); }
void Put64(std::string& file, std::size_t at, std::uint64_t v) { std::memcpy(file.data() + at, &v, 8); }

std::string Refusal(const std::string& bytes) {
    TSavedState state;
    return ReadState(bytes, state);
}

TEST(StateFile, EveryTruncationIsRefused) {
    const std::string good = SmallState();
    ASSERT_EQ(Refusal(good), "");
    for (std::size_t n = 0; n < good.size(); ++n) {
        const std::string why = Refusal(good.substr(0, n));
        EXPECT_NE(why, "") << "length " << n;
        if (n >= kHeader) {
            EXPECT_EQ(why.rfind("truncated", 0), 0u) << why;
        }
    }
}

TEST(StateFile, EveryFlippedByteIsRefused) {
    const std::string good = SmallState();
    for (std::size_t i = 0; i < good.size(); ++i) {
        std::string bad = good;
        bad[i] = char(bad[i] ^ 0x10);
        EXPECT_NE(Refusal(bad), "") << "byte " << i;
    }
}

TEST(StateFile, ForeignNewerAndLongerFilesAreRefused) {
    const std::string good = SmallState();
    struct TBad {
        std::string bytes;
        const char* says;
    };
    std::string newer = good;
    Put32(newer, 8, kStateFormatVersion + 1);
    const TBad bad[] = {
        {"GIF89a" + good.substr(6), "not an Orvalis state file"},
        {"", "not an Orvalis state file"},
        {newer, "format version 4 is newer"},
        {good + "x", "corrupted: 1 bytes after the end"},
    };
    for (const TBad& b : bad) EXPECT_NE(Refusal(b.bytes).find(b.says), std::string::npos) << Refusal(b.bytes);
}

// Files with a good checksum whose sizes or values are out of bounds: each is
// refused by its check, before anything the size asks for is allocated.
TEST(StateFile, AbsurdSizesWithAGoodChecksumAreRefused) {
    const std::string good = SmallState();
    struct TEdit {
        const char* tag;
        std::size_t offset;  // within the payload
        std::uint64_t value;
        int width;  // 4 or 8 bytes
        const char* says;
    };
    const TEdit edits[] = {
        {"WRLD", 8, 1u << 30, 4, "picture width 1073741824 is outside"},
        {"WRLD", 12, 0xFFFFFFFFu, 4, "picture height -1 is outside"},
        {"WRLD", 40, 1000000000, 4, "market count 1000000000 is outside"},
        {"WRLD", 16, 3, 4, "does not fit the picture"},
        {"CELL", 0, std::uint64_t(1) << 62, 8, "expected"},
        {"OFFS", 0, std::uint64_t(1) << 40, 8, "expected"},
        {"SHOW", 0, 5, 8, "holds 5 bytes, expected"},
        {"OFFS", 0, 0, 8, "holds 0 bytes, expected"},
        {"PROG", 0, 1u << 31, 4, "program version of"},
        {"CTRL", 0, 0, 4, "prod-kost 0 is outside"},
        {"CTRL", 12, 7, 1, "move switch 7"},
        {"MRKT", 8, 1u << 30, 4, "market radius"},
        {"MRKT", 32, 5, 4, "has the number 5"},
        {"CNVS", 4, 1u << 20, 4, "pen width"},
        {"HIST", 0, 2, 1, "share history flag 2"},
        {"HIST", 1, std::uint64_t(1) << 40, 8, "section HIST holds 1099511627776 bytes, allowed 1.."},
        {"HIST", 1, 0, 8, "section HIST holds 0 bytes"},
        // The frame: within the frames a run may reach, so that the frame after it
        // and its share history's frame count are numbers too.
        {"PROG", 9, (std::uint64_t(1) << 62) + 1, 8,
         "frame 4611686018427387905 is beyond the last frame number, 4611686018427387904 (2^62)"},
        {"PROG", 9, 0x7FFFFFFFFFFFFFFFull, 8, "frame 9223372036854775807 is beyond the last frame number"},
        {"PROG", 9, 0x8000000000000000ull, 8, "frame -9223372036854775808 is below 0"},
    };
    for (const TEdit& e : edits) {
        std::string bad = good;
        const std::size_t at = PayloadOf(bad, e.tag) + e.offset;
        if (e.width == 8) Put64(bad, at, e.value);
        else if (e.width == 4) Put32(bad, at, std::uint32_t(e.value));
        else bad[at] = char(e.value);
        Reseal(bad);
        EXPECT_NE(Refusal(bad).find(e.says), std::string::npos) << e.tag << "+" << e.offset << ": " << Refusal(bad);
    }
    // A section length that runs past the end.
    std::string bad = good;
    Put64(bad, PayloadOf(bad, "MRKT") - 8, std::uint64_t(1) << 60);
    Reseal(bad);
    EXPECT_NE(Refusal(bad).find("runs past the end"), std::string::npos) << Refusal(bad);
}

// A few hundred bytes with a good checksum that claim a large world or a long past:
// each packed section claims no more than its packed bytes can hold, and is
// refused before anything is allocated for what it claims.
TEST(StateFile, ASectionClaimsNoMoreThanItsPackedBytesHold) {
    const std::string good = SmallState();
    struct TClaim {
        const char* what;
        std::vector<std::pair<std::string, std::uint64_t>> edits;  // "TAG+offset" (8 bytes, or 4 for WRLD)
        const char* says;
    };
    constexpr std::uint64_t kHistory = std::uint64_t(256) << 20;
    const TClaim claims[] = {
        {"a share history of 256 MiB at frame 10^9", {{"PROG+9", 1000000000}, {"HIST+1", kHistory}},
         "section HIST claims 268435456 bytes, more than its"},
        {"the cells of a 4096 x 4096 world",
         {{"WRLD+8", 4096}, {"WRLD+12", 4096}, {"WRLD+16", 512}, {"WRLD+20", 512}, {"CELL+0", 512 * 512 * 64}},
         "section CELL claims 16777216 bytes, more than its"},
        {"the cells of a 16 x 4096 world", {{"WRLD+12", 4096}, {"WRLD+16", 512}, {"CELL+0", 512 * 2 * 64}},
         "section CELL claims 65536 bytes"},
    };
    for (const TClaim& c : claims) {
        std::string bad = good;
        for (const auto& [where, value] : c.edits) {
            const std::size_t plus = where.find('+');
            const std::size_t at = PayloadOf(bad, where.substr(0, plus).c_str()) + std::stoul(where.substr(plus + 1));
            if (where.rfind("WRLD", 0) == 0) Put32(bad, at, std::uint32_t(value));
            else Put64(bad, at, value);
        }
        Reseal(bad);
        EXPECT_NE(Refusal(bad).find(c.says), std::string::npos) << c.what << ": " << Refusal(bad);
    }
}

TEST(StateFile, AShareHistoryOfOtherFramesIsRefused) {
    EXPECT_EQ(Refusal(SmallState()), "");
    EXPECT_NE(Refusal(SmallState(3)).find("a share history of 3 frames, expected 4"), std::string::npos)
        << Refusal(SmallState(3));
}

// A file of the first format version, without the share history, still loads.
TEST(StateFile, TheFirstFormatVersionLoadsWithoutShares) {
    std::string v1 = SmallState();
    v1.resize(PayloadOf(v1, "HIST") - 12);
    Put32(v1, 8, 1);
    Put32(v1, 12, 8);
    Put64(v1, 16, v1.size() - kHeader);
    Reseal(v1);
    TSavedState state;
    ASSERT_EQ(ReadState(v1, state), "");
    EXPECT_FALSE(state.HasHistory);
    EXPECT_EQ(state.Frame, 3);
    Put32(v1, 12, 9);
    EXPECT_NE(Refusal(v1).find("9 sections, expected 8"), std::string::npos) << Refusal(v1);
}

// A file of the second format version, without the saving machine's arithmetic,
// loads and says nothing of it.
TEST(StateFile, TheSecondFormatVersionLoadsWithoutTheArithmetic) {
    std::string v2 = SmallState();
    v2.resize(PayloadOf(v2, "ARTH") - 12);
    Put32(v2, 8, 2);
    Put32(v2, 12, 9);
    Put64(v2, 16, v2.size() - kHeader);
    Reseal(v2);
    TSavedState state;
    ASSERT_EQ(ReadState(v2, state), "");
    EXPECT_TRUE(state.HasHistory);
    EXPECT_FALSE(state.Arithmetic);
    EXPECT_EQ(ArithmeticNotice(state), "");
    Put32(v2, 12, 10);
    EXPECT_NE(Refusal(v2).find("10 sections, expected 9"), std::string::npos) << Refusal(v2);
}

// A state carries the arithmetic of the machine that saved it; one saved on another
// loads and goes on as it would have there, with a notice that says so.
TEST(StateFile, AStateOfAnotherArithmeticLoadsWithANotice) {
    const std::uint64_t own = ArithmeticFingerprint(), other = own ^ 0x8000000000000001ull;
    SetArithmeticForTests(other);
    const std::string foreign = SmallState();
    SetArithmeticForTests(0);
    const std::string here = SmallState();
    // Nothing but the fingerprint tells the two apart.
    ASSERT_EQ(foreign.size(), here.size());
    const std::size_t at = PayloadOf(here, "ARTH");
    EXPECT_EQ(foreign.substr(kHeader, at - kHeader - 12), here.substr(kHeader, at - kHeader - 12));
    struct TCase {
        const std::string& Bytes;
        std::uint64_t Saved;
        bool Notice;
    };
    for (const TCase& c : {TCase{here, own, false}, TCase{foreign, other, true}}) {
        TSavedState state;
        ASSERT_EQ(ReadState(c.Bytes, state), "");
        ASSERT_TRUE(state.Arithmetic);
        EXPECT_EQ(*state.Arithmetic, c.Saved);
        const std::string notice = ArithmeticNotice(state);
        if (!c.Notice) {
            EXPECT_EQ(notice, "");
            continue;
        }
        EXPECT_NE(notice.find("another arithmetic (fingerprint " + ArithmeticHex(other) + ", this machine's " +
                              ArithmeticHex(own) + ")"),
                  std::string::npos)
            << notice;
        EXPECT_EQ(notice.find('\n'), std::string::npos);
        TFixedSteering steering(state.Width, state.Height);
        TWorld world(steering, state.MarketCount);
        EXPECT_TRUE(RestoreState(state, world));
    }
    // The fingerprint is covered by the checksum like every other byte.
    std::string changed = here;
    changed[at] = char(changed[at] ^ 1);
    EXPECT_EQ(Refusal(changed), "corrupted: checksum mismatch");
}

// The shares of every frame, repeated frames as runs: read back frame by frame, and
// a series gone on from another's bytes gives the bytes of one series.
TEST(ShareSeries, ReadsBackEveryFrameAndGoesOnAsOneSeries) {
    const std::vector<std::vector<std::int32_t>> frames = {{5, 0}, {4, 1}, {4, 1}, {4, 1}, {0, 5}, {0, 5}, {3, 2}};
    struct TFake {
        TFixedSteering steering{40, 40};
        TWorld world{steering, 2};
    } fake;
    fake.world.FormCreate();
    auto set = [&](const std::vector<std::int32_t>& c) {
        for (std::size_t m = 0; m < 2; ++m) fake.world.MarktList[m]->Customers = c[m] + 1;
    };
    TShareSeries whole(2);
    for (const auto& f : frames) {
        set(f);
        whole.Add(fake.world);
    }
    std::vector<std::vector<std::int32_t>> back;
    EXPECT_EQ(TShareSeries::Read(whole.Bytes(), 2, 7, 5,
                                 [&](std::int64_t first, std::int64_t last, const std::vector<std::int32_t>& c) {
                                     EXPECT_EQ(first, std::int64_t(back.size()));
                                     for (std::int64_t f = first; f <= last; ++f) back.push_back(c);
                                 }),
              "");
    EXPECT_EQ(back, frames);
    EXPECT_NE(TShareSeries::Read(whole.Bytes(), 2, 7, 4, {}), "");  // a count above the cells
    EXPECT_NE(TShareSeries::Read(whole.Bytes(), 2, 8, 5, {}), "");
    for (std::size_t split = 1; split < frames.size(); ++split) {
        TShareSeries first(2);
        for (std::size_t f = 0; f < split; ++f) {
            set(frames[f]);
            first.Add(fake.world);
        }
        TShareSeries rest(2);
        rest.GoOnFrom(first.Bytes());
        for (std::size_t f = split; f < frames.size(); ++f) {
            set(frames[f]);
            rest.Add(fake.world);
        }
        EXPECT_EQ(rest.Frames(), 7);
        EXPECT_EQ(rest.Bytes(), whole.Bytes()) << "split after " << split;
    }
    fake.world.FormDestroy();
}

// A series that outgrows what a reader takes is dropped, not cut: the state saved
// from its run says it has no history, and loads.
TEST(ShareSeries, OneTooLongForAReaderIsDroppedAndItsStateStillLoads) {
    RandSeed = 0;
    TStateRun run({"small", 16, 16, 2, true, TPainting::OnRequest, 3, 0});
    run.world.FormCreate();
    TShareSeries shares(2, 16);  // room for two entries of two markets and a run of repeats
    shares.Add(run.world);
    EXPECT_TRUE(shares.Kept());
    for (int f = 1; f <= 3; ++f) {
        run.Frames(1);
        run.world.MarktList[0]->Customers = f;  // a change in every frame
        shares.Add(run.world);
    }
    EXPECT_FALSE(shares.Kept());
    EXPECT_EQ(shares.Bytes(), "");
    EXPECT_EQ(shares.Frames(), 4);
    const std::string file = SaveState(run.world, ControlsOf(run.steering), 3, "0.1.0", false, &shares);
    TSavedState state;
    EXPECT_EQ(ReadState(file, state), "");
    EXPECT_FALSE(state.HasHistory);
}

}  // namespace
}  // namespace orvalis
