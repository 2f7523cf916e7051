// --change moves a control between two frames: a change before frame F acts as a
// user's move of the control after frame F - 1 has been shown.
#include <gtest/gtest.h>

#include "tool.h"

namespace orvalis::batch::test {
namespace {

std::vector<TTraceRow> Trace(std::vector<std::string> args) {
    TScratchDir dir;
    args.insert(args.end(), {"--trace", "-"});
    const TToolResult r = RunTool(args, dir.Path());
    EXPECT_EQ(r.ExitStatus, 0) << r.Err;
    return ParseTrace(r.Out);
}

bool SameRow(const TTraceRow& a, const TTraceRow& b) {
    return a.Frame == b.Frame && a.Market == b.Market && a.X == b.X && a.Y == b.Y && a.StepX == b.StepX &&
           a.StepY == b.StepY && a.Customers == b.Customers && a.Price == b.Price;
}

void ExpectSameFrames(const std::vector<TTraceRow>& a, const std::vector<TTraceRow>& b, long long upTo) {
    for (long long f = 0; f <= upTo; ++f) {
        const auto ra = FrameRows(a, f), rb = FrameRows(b, f);
        ASSERT_EQ(ra.size(), 10u);
        ASSERT_EQ(rb.size(), 10u);
        for (std::size_t m = 0; m < ra.size(); ++m) EXPECT_TRUE(SameRow(ra[m], rb[m])) << "frame " << f << " market " << m;
    }
}

std::vector<long long> Customers(const std::vector<TTraceRow>& rows, long long frame) {
    std::vector<long long> c;
    for (const auto& r : FrameRows(rows, frame)) c.push_back(r.Customers);
    return c;
}

class BatchChange : public ::testing::Test {
protected:
    static void SetUpTestSuite() { base_ = new std::vector<TTraceRow>(Trace({"--frames", "5"})); }
    static void TearDownTestSuite() { delete base_; }
    static const std::vector<TTraceRow>& Base() { return *base_; }

private:
    static std::vector<TTraceRow>* base_;
};
std::vector<TTraceRow>* BatchChange::base_ = nullptr;

// In frame 1 every price is ProdKost, so only from frame 2 on can the transport cost
// change a choice; frame 3 is the first frame of the changes below.

TEST_F(BatchChange, FahrtKostActsOnTheChoicesOfItsFrame) {
    const auto changed = Trace({"--frames", "5", "--change", "3:fahrt-kost=100"});
    ExpectSameFrames(changed, Base(), 2);
    EXPECT_NE(Customers(changed, 3), Customers(Base(), 3));
}

TEST_F(BatchChange, ProdKostActsOnThePricesSetAtTheEndOfItsFrame) {
    const auto changed = Trace({"--frames", "5", "--change", "3:prod-kost=200"});
    ExpectSameFrames(changed, Base(), 2);
    // Frame 3 still chooses by the old prices; its new prices are twice the old ones
    // (doubling commutes with rounding, so exactly twice).
    EXPECT_EQ(Customers(changed, 3), Customers(Base(), 3));
    const auto now = FrameRows(changed, 3), before = FrameRows(Base(), 3);
    for (std::size_t m = 0; m < now.size(); ++m) EXPECT_EQ(now[m].Price, 2 * before[m].Price) << "market " << m;
}

TEST_F(BatchChange, SkalenActsOnThePricesSetAtTheEndOfItsFrame) {
    const auto changed = Trace({"--frames", "5", "--change", "3:skalen=20"});
    ExpectSameFrames(changed, Base(), 2);
    EXPECT_EQ(Customers(changed, 3), Customers(Base(), 3));
    // Exponent 1: every price is ProdKost, whatever the count; not so before.
    for (const auto& r : FrameRows(changed, 3)) EXPECT_EQ(r.Price, 100.0) << "market " << r.Market;
    for (const auto& r : FrameRows(changed, 2)) EXPECT_NE(r.Price, 100.0) << "market " << r.Market;
}

TEST_F(BatchChange, MoveStartsAndStopsWithItsFrame) {
    // Without movement nothing is drawn from the random source, so markets that
    // start moving before frame 3 take the steps a moving world takes in frame 1.
    const auto started = Trace({"--frames", "5", "--change", "3:move=1"});
    const auto moving = Trace({"--frames", "5", "--move"});
    const auto setup = FrameRows(Base(), 0);
    for (long long f : {1, 2}) {
        const auto rows = FrameRows(started, f);
        for (std::size_t m = 0; m < rows.size(); ++m) {
            EXPECT_EQ(rows[m].X, setup[m].X);
            EXPECT_EQ(rows[m].StepX, setup[m].StepX);
        }
    }
    const auto third = FrameRows(started, 3), first = FrameRows(moving, 1);
    ASSERT_EQ(third.size(), first.size());
    for (std::size_t m = 0; m < third.size(); ++m) {
        SCOPED_TRACE(m);
        EXPECT_EQ(third[m].X, first[m].X);
        EXPECT_EQ(third[m].Y, first[m].Y);
        EXPECT_EQ(third[m].StepX, first[m].StepX);
        EXPECT_EQ(third[m].StepY, first[m].StepY);
    }

    const auto stopped = Trace({"--frames", "5", "--move", "--change", "3:move=0"});
    ExpectSameFrames(stopped, moving, 2);
    const auto after = FrameRows(stopped, 3), last = FrameRows(moving, 2);
    for (std::size_t m = 0; m < after.size(); ++m) {
        EXPECT_EQ(after[m].X, last[m].X);
        EXPECT_EQ(after[m].Y, last[m].Y);
        EXPECT_EQ(after[m].StepX, last[m].StepX);
    }
}

TEST_F(BatchChange, ChangesOfOneFrameApplyInCommandLineOrder) {
    const auto both = Trace({"--frames", "5", "--change", "3:skalen=150", "--change", "3:skalen=20"});
    for (const auto& r : FrameRows(both, 3)) EXPECT_EQ(r.Price, 100.0);
    const auto reversed = Trace({"--frames", "5", "--change", "3:skalen=20", "--change", "3:skalen=150"});
    for (const auto& r : FrameRows(reversed, 3)) EXPECT_NE(r.Price, 100.0);
}

}  // namespace
}  // namespace orvalis::batch::test
