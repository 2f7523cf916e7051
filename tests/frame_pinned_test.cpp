// One long run pinned to a hash: 2,000 frames of the default world with the markets
// moving and every control changed now and then. The lockstep tests compare the
// fast frame with the reference frame; this one catches what moves both alike: a
// lost exactness flag of the compiler, another root or power of the C library, a
// changed price rule or random source.
//
// To regenerate: run the test, and put the hash its failure prints in kPinned. That
// is right only when the model's results are meant to change (a deliberate change
// of the model's rules or of the random source), and then every trace, cells file
// and picture of orvalis-batch changes with it; never to make a build or platform
// change pass.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>

#include "world_fixture.h"

namespace orvalis {
namespace {

struct THash {
    std::uint64_t value = 14695981039346656037u;
    void Add(std::uint64_t v) {
        for (int i = 0; i < 8; ++i) value = (value ^ ((v >> (8 * i)) & 0xFF)) * 1099511628211u;
    }
};

constexpr std::uint64_t kPinned = 0xaaa7234d8a40f4e5u;

TEST(PinnedRun, TwoThousandMovingFramesGiveTheirHash) {
    testing::FreshWorld w;
    THash h;
    for (int f = 1; f <= 2000; ++f) {
        w.steering.Move = f % 700 < 600;
        if (f % 250 == 0) w.steering.FahrtKost = 1 + f * 7 % 100;
        if (f % 250 == 80) w.steering.Skalen = f * 11 % 151;
        if (f % 250 == 160) w.steering.ProdKost = 1 + f * 13 % 1000;
        w.Frames(1);
        if (f % 10 != 0) continue;
        for (const auto& m : w.world.MarktList) {
            h.Add(std::uint64_t(std::uint32_t(m->PositionX())) << 32 | std::uint32_t(m->PositionY()));
            h.Add(std::uint64_t(std::uint32_t(m->Customers)));
            h.Add(testing::Bits(m->Price));
            h.Add(testing::Bits(m->StepX()) ^ testing::Bits(m->StepY()) << 1);
        }
    }
    for (const TCell& c : w.world.Cells().All()) h.Add(std::uint64_t(c.ChosenMarkt) << 32 | c.FillColor());
    for (const TPixel p : testing::PixelsOf(w.steering.Image.Picture())) h.Add(p);
    char text[32];
    std::snprintf(text, sizeof text, "0x%016llxu", static_cast<unsigned long long>(h.value));
    EXPECT_EQ(h.value, kPinned) << "the run's hash is " << text;
}

}  // namespace
}  // namespace orvalis
