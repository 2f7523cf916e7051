// The designs' structure and the estimators on functions whose indices are known.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <numbers>
#include <set>

#include "tools/sweep/analysis.h"
#include "tools/sweep/design.h"
#include "tools/sweep/sensitivity.h"

namespace orvalis::sweep {
namespace {

// Builds sampling designs and checks them coordinate by coordinate, then feeds known functions
// through them and compares the resulting indices with their exact values. Plan and MakeUnitDesign
// give a table of integer coordinates; UnitValue turns one into a number of the unit cube and
// PositionOf into a whole parameter value. SobolOf sorts the function values by their row's place
// in a block before the estimator sees them, while TMorrisFixture writes them as result rows that
// Analyse has to read back. The seeds are fixed, so the tolerances meet the same draws in each
// run.
TDesignPlan Plan(TDesignKind kind, std::int64_t samples, std::uint64_t seed = 7, std::int64_t levels = 4) {
    TDesignPlan s;
    s.Kind = kind;
    s.Samples = samples;
    s.Seed = seed;
    s.Levels = levels;
    return s;
}

TEST(DesignTest, SobolPointsAreSaltellisMatricesInBaseSampleOrder) {
    const int k = 3;
    const std::int64_t n = 64;
    const TDesignPlan plan = Plan(TDesignKind::Sobol, n);
    const TUnitDesign d = MakeUnitDesign(plan, k);
    // One base sample takes k + 2 rows in a row: A, the k mixed points, then B. Here that is 64 x
    // 5 = 320 rows.
    ASSERT_EQ(d.Count(), n * (k + 2));
    // Point 1 of the sequence (point 0, all zeros, left out) is the middle of the cube.
    for (int i = 0; i < k; ++i) EXPECT_EQ(UnitValue(plan, d.At(0, i)), 0.5);
    std::set<std::vector<std::uint64_t>> bases;
    for (std::int64_t j = 0; j < n; ++j) {
        // With k = 3, base 1 has its A in row 5, the mixed points in rows 6 to 8 and its B in row
        // 9.
        const std::int64_t a = j * (k + 2), b = a + k + 1;
        // Mixed point i is A with column i alone taken from B: for i = 1 it reads A0, B1, A2. The
        // integers are compared, not doubles, so the match is exact. If a second column differed,
        // a change of the output could no longer be put down to one parameter.
        for (int i = 0; i < k; ++i)
            for (int c = 0; c < k; ++c)
                EXPECT_EQ(d.At(a + 1 + i, c), d.At(c == i ? b : a, c)) << "base " << j << " AB_" << i << " column " << c;
        // A and B together are one point in 2k dimensions, so two bases may share an A as long as
        // their Bs differ.
        std::vector<std::uint64_t> ab;
        for (int c = 0; c < k; ++c) ab.push_back(d.At(a, c)), ab.push_back(d.At(b, c));
        bases.insert(ab);
    }
    EXPECT_EQ(bases.size(), std::size_t(n));  // the 2k-dimensional points differ
}

TEST(DesignTest, EveryLhsStratumOfEveryParameterHoldsOnePoint) {
    // 2 is a very small design, and 37 is no power of two, so its strata do not fall on bit
    // boundaries.
    for (const std::int64_t n : {2, 37, 1000}) {
        SCOPED_TRACE(n);
        const TUnitDesign d = MakeUnitDesign(Plan(TDesignKind::Lhs, n), 4);
        ASSERT_EQ(d.Count(), n);
        for (int dim = 0; dim < 4; ++dim) {
            // A coordinate is a fraction of 2^64, which makes its stratum floor(coordinate x n /
            // 2^64). For n = 37 the coordinate 2^63 lies in stratum 18. The product can exceed 64
            // bits, hence the 128-bit type below.
            std::vector<std::uint64_t> strata;
            for (std::int64_t j = 0; j < n; ++j)
                strata.push_back(std::uint64_t((static_cast<unsigned __int128>(d.At(j, dim)) * std::uint64_t(n)) >> 64));
            // Once sorted, the strata must read 0, 1, ... n - 1; a stratum hit twice leaves
            // another one empty and breaks the sequence.
            std::sort(strata.begin(), strata.end());
            for (std::int64_t s = 0; s < n; ++s) ASSERT_EQ(strata[std::size_t(s)], std::uint64_t(s));
        }
    }
    // The draws follow the seed, and only the seed.
    EXPECT_EQ(MakeUnitDesign(Plan(TDesignKind::Lhs, 50, 3), 2).Coords, MakeUnitDesign(Plan(TDesignKind::Lhs, 50, 3), 2).Coords);
    EXPECT_NE(MakeUnitDesign(Plan(TDesignKind::Lhs, 50, 3), 2).Coords, MakeUnitDesign(Plan(TDesignKind::Lhs, 50, 4), 2).Coords);
}

TEST(DesignTest, EveryMorrisStepMovesOneParameterByDelta) {
    for (const std::int64_t p : {2, 4, 8}) {
        SCOPED_TRACE(p);
        const int k = 5;
        const TDesignPlan plan = Plan(TDesignKind::Morris, 30, 11, p);
        const TUnitDesign d = MakeUnitDesign(plan, k);
        ASSERT_EQ(d.Count(), 30 * (k + 1));
        // The p levels lie 1 / (p - 1) apart and a step crosses p / 2 of them: 1 for p = 2, 2/3
        // for p = 4, 4/7 for p = 8.
        const double delta = double(p) / (2.0 * double(p - 1));
        std::set<std::uint64_t> starts;
        for (std::int64_t t = 0; t < 30; ++t) {
            std::vector<int> moved(k, 0);
            for (int m = 1; m <= k; ++m) {
                // Trajectory t fills k + 1 rows from t x (k + 1) on. With k = 5, its first step
                // for t = 1 goes from row 6 to row 7; the pair of rows 5 and 6 belongs to two
                // trajectories and is never compared.
                const std::int64_t before = t * (k + 1) + m - 1;
                int changed = 0;
                for (int i = 0; i < k; ++i) {
                    // A Morris coordinate is a level number below p, not a fraction of 2^64 as in
                    // the other designs.
                    ASSERT_LT(d.At(before + 1, i), std::uint64_t(p));
                    const double step = UnitValue(plan, d.At(before + 1, i)) - UnitValue(plan, d.At(before, i));
                    // An exact test is enough here, because equal levels give the same double.
                    if (step == 0) continue;
                    ++changed, ++moved[std::size_t(i)];
                    // A step may go up or down, so only its size is compared.
                    EXPECT_NEAR(std::fabs(step), delta, 1e-15);
                }
                EXPECT_EQ(changed, 1);
            }
            EXPECT_EQ(moved, std::vector<int>(k, 1));  // each parameter once per trajectory
            starts.insert(d.At(t * (k + 1), 0));
        }
        EXPECT_GT(starts.size(), 1u);  // the starting points are drawn
    }
}

TEST(DesignTest, PositionsCoverTheRangeEvenly) {
    const TDesignPlan lhs = Plan(TDesignKind::Lhs, 10), morris = Plan(TDesignKind::Morris, 2, 7, 4);
    struct TCase {
        const TDesignPlan* plan;
        std::uint64_t coord;
        std::int64_t min, max, position;
    };
    // An Lhs coordinate u picks min + floor(u x (max - min + 1)), so each position gets an equal
    // share. Morris levels are spread from end to end instead: four levels over 1 to 100 lie 99 /
    // 3 = 33 apart, at 1, 34, 67 and 100.
    const TCase cases[] = {
        {&lhs, 0, 1, 100, 1},
        {&lhs, ~std::uint64_t(0), 1, 100, 100},
        {&lhs, std::uint64_t(1) << 63, 0, 150, 75},           // 0 + floor(0.5 x 151)
        {&lhs, ~std::uint64_t(0), 0, 4294967295, 4294967295},  // no overflow at the widest range
        {&morris, 0, 1, 100, 1},
        {&morris, 1, 1, 100, 34},
        {&morris, 2, 1, 100, 67},
        {&morris, 3, 1, 100, 100},  // the top level is max
        {&morris, 3, 5, 8, 8},
    };
    for (const TCase& c : cases)
        EXPECT_EQ(PositionOf(*c.plan, c.coord, c.min, c.max), c.position) << c.coord << " in " << c.min << "..." << c.max;
    // Equal strata of positions: each of 7 positions gets 1000 / 7 points, give or take one.
    const TUnitDesign d = MakeUnitDesign(Plan(TDesignKind::Lhs, 1000), 1);
    std::vector<int> count(7, 0);
    for (std::int64_t j = 0; j < d.Count(); ++j) ++count[std::size_t(PositionOf(lhs, d.At(j, 0), 0, 6))];
    // 1000 / 7 is about 142.86, so a count of 142 or 143 passes and 141 or 144 does not.
    for (int c : count) EXPECT_NEAR(c, 1000.0 / 7, 1.0);
}

// The Sobol indices of f over the unit cube (k parameters, n base samples).
std::vector<TSobolIndex> SobolOf(int k, std::int64_t n, const std::function<double(const std::vector<double>&)>& f,
                                 int resamples = 200) {
    const TDesignPlan plan = Plan(TDesignKind::Sobol, n);
    const TUnitDesign d = MakeUnitDesign(plan, k);
    std::vector<double> fA, fB;
    // The outer index is the parameter taken from B, the inner one the base sample.
    std::vector<std::vector<double>> fAB(static_cast<std::size_t>(k));
    for (std::int64_t p = 0; p < d.Count(); ++p) {
        std::vector<double> x;
        for (int i = 0; i < k; ++i) x.push_back(UnitValue(plan, d.At(p, i)));
        // m is the row's place in its block: with k = 3, row 7 has m = 2 and goes to fAB[1]. Rows
        // are visited in order, so entry j of each vector belongs to base sample j, and the
        // estimator can pair them.
        const std::int64_t m = p % (k + 2);
        (m == 0 ? fA : m == k + 1 ? fB : fAB[std::size_t(m - 1)]).push_back(f(x));
    }
    return SobolIndices(fA, fB, fAB, resamples, 7);
}

TEST(SobolIndicesTest, IshigamiAndALinearFunctionGiveTheirKnownIndices) {
    constexpr double pi = std::numbers::pi;
    const auto ishigami = [&](const std::vector<double>& u) {
        const double x1 = -pi + 2 * pi * u[0], x2 = -pi + 2 * pi * u[1], x3 = -pi + 2 * pi * u[2];
        // x3 acts only through its product with sin(x1), whose mean is 0. Its first-order index is
        // therefore 0 and its total index is the interaction, 0.2437, which is also the gap
        // between x1's two indices (0.5576 - 0.3139).
        return std::sin(x1) + 7 * std::sin(x2) * std::sin(x2) + 0.1 * std::pow(x3, 4) * std::sin(x1);
    };
    // The variances of the terms are 1/12 and 4/12, hence shares of 0.2 and 0.8. A sum has no
    // interactions, so both kinds of index agree.
    const auto linear = [](const std::vector<double>& u) { return 1 * u[0] + 2 * u[1] + 0 * u[2]; };
    struct TCase {
        const char* name;
        std::function<double(const std::vector<double>&)> f;
        std::int64_t n;
        double s1[3], st[3];
    } cases[] = {
        {"ishigami", ishigami, 1 << 14, {0.3139, 0.4424, 0}, {0.5576, 0.4424, 0.2437}},
        {"linear", linear, 1 << 12, {0.2, 0.8, 0}, {0.2, 0.8, 0}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        const auto s = SobolOf(3, c.n, c.f);
        for (int i = 0; i < 3; ++i) {
            EXPECT_NEAR(s[std::size_t(i)].S1.Value, c.s1[i], 0.02) << "S1 of x" << i + 1;
            EXPECT_NEAR(s[std::size_t(i)].ST.Value, c.st[i], 0.02) << "ST of x" << i + 1;
            // The interval has to hold its estimate and be narrow enough to say something. A NaN
            // bound fails too, since comparisons with NaN are false.
            for (const TEstimate& e : {s[std::size_t(i)].S1, s[std::size_t(i)].ST}) {
                EXPECT_LE(e.Low, e.Value);
                EXPECT_GE(e.High, e.Value);
                EXPECT_LT(e.High - e.Low, 0.2);
            }
        }
    }
    // An inert parameter's total index is exactly 0, its interval too.
    const auto s = SobolOf(3, 256, linear);
    // Exact equality holds because exchanging x3 leaves the function value the same to the last
    // bit: the differences are 0 in any resample.
    EXPECT_EQ(s[2].ST.Value, 0);
    EXPECT_EQ(s[2].ST.High, 0);
}

TEST(SobolIndicesTest, AConstantOutputHasNoIndices) {
    const auto s = SobolOf(2, 64, [](const std::vector<double>&) { return 3.0; });
    // Indices are shares of the output's variance. With no variance they are undefined, which NaN
    // keeps apart from the 0 of an inert parameter.
    for (const auto& i : s) EXPECT_TRUE(std::isnan(i.S1.Value) && std::isnan(i.ST.Value) && std::isnan(i.ST.Low));
}

// A morris design over three parameters of the experiment, whose runs have the value
// f(x) of the positions scaled to [0, 1], in every metric column.
struct TMorrisFixture {
    TExperiment e;
    std::map<std::int64_t, TRunResult> runs;

    explicit TMorrisFixture(const std::function<double(double, double, double)>& f) {
        e.Design = Plan(TDesignKind::Morris, 20, 5, 4);
        // Two seeds double the runs: each design point is run once with either seed.
        e.Values[kSeed] = {1, 2};
        // The three ranges are the parameters the design moves, so a trajectory has four points.
        // They are set before PlaceDesign, and the runs are asked for after it.
        e.Ranges[kProdKost] = TRange{1, 200};
        e.Ranges[kFahrtKost] = TRange{1, 100};
        e.Ranges[kSkalen] = TRange{0, 150};
        e.PlaceDesign();
        for (std::int64_t run = 1; run <= e.RunCount(); ++run) {
            const TRunPoint p = e.RunAt(run);
            // Subtracting the minimum and dividing by the width brings a position back to [0, 1]:
            // prod-kost 200 becomes 199 / 199 = 1.
            const double v = f((p.Values[kProdKost] - 1) / 199.0, (p.Values[kFahrtKost] - 1) / 99.0,
                               p.Values[kSkalen] / 150.0);
            char value[40];
            // 17 significant digits bring a double back from text unchanged. The seed's term adds
            // 0, so both seeds of a point agree.
            std::snprintf(value, sizeof value, "%.17g", v + double(p.Values[kSeed]) * 0);
            std::string metrics;
            for (int m = 0; m < 5; ++m) metrics += std::string(",") + value;
            runs[run] = TRunResult{run, 100, RunFields(p) + ",100" + metrics + "\n"};
        }
    }
};

TEST(MorrisTest, ElementaryEffectsFindTheInertParameterAndTheNonlinearOne) {
    TMorrisFixture fixture([](double a, double b, double) { return 2 * a + 3 * b * b; });
    ASSERT_EQ(fixture.e.RunCount(), 20 * 4 * 2);
    const auto a = Analyse(fixture.e, fixture.runs, {0});
    ASSERT_EQ(a.size(), 1u);
    const auto& m = a[0].Morris;
    ASSERT_EQ(m.size(), 3u);
    // Over 1 to 200 a step of 2/3 would be 132.67 positions, which no whole number meets. The
    // effect is 2 to within 1e-12 only if the difference is divided by the step really made.
    EXPECT_NEAR(m[0].Mu, 2, 1e-12);  // linear: every effect is the slope
    EXPECT_NEAR(m[0].MuStar, 2, 1e-12);
    EXPECT_NEAR(m[0].Sigma, 0, 1e-12);
    // The effect of 3b² between two points is 3 x (b1 + b2). The steps possible are 0 to 2/3 and
    // 1/3 to 1, either way round, so an effect is about 2 or about 4.
    EXPECT_GT(m[1].MuStar, 1);  // quadratic: effects that vary with the start
    EXPECT_GT(m[1].Sigma, 0.1);
    EXPECT_EQ(m[2].Mu, 0);  // inert
    EXPECT_EQ(m[2].MuStar, 0);
    EXPECT_EQ(m[2].Sigma, 0);
    // The 58 characters end just before sigma, which rounding may leave a hair away from 0.
    EXPECT_EQ(AnalysisCsv(fixture.e, a).substr(0, 58), "metric,parameter,mu,mu_star,sigma\nsurvivors,prod_kost,2,2,");
}

TEST(CorrelationTest, PearsonAndSpearmanOnKnownSamples) {
    const std::vector<double> x = {1, 2, 3, 4, 5};
    EXPECT_NEAR(Pearson(x, {2, 4, 6, 8, 10}), 1, 1e-15);
    EXPECT_NEAR(Pearson(x, {5, 4, 3, 2, 1}), -1, 1e-15);
    EXPECT_NEAR(Spearman(x, {1, 8, 27, 64, 125}), 1, 1e-15);  // monotone, not linear
    // The same cubes give Pearson about 0.943, so the 1 above comes from the ranks.
    EXPECT_LT(Pearson(x, {1, 8, 27, 64, 125}), 0.99);
    // Ties take their mean rank: ranks 1, 2.5, 2.5, 4 against 1 ... 4.
    EXPECT_NEAR(Spearman({1, 2, 2, 3}, {1, 2, 3, 4}), 4.5 / std::sqrt(4.5 * 5), 1e-15);
    // A constant sample has no variance to divide by.
    EXPECT_TRUE(std::isnan(Pearson(x, {3, 3, 3, 3, 3})));
}

}  // namespace
}  // namespace orvalis::sweep
