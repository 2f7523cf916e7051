// How close the cases the fast frame meets come to the edges of its margins
// (steer/fast/EXACTNESS.md, claims 7 and 9): a random survey, not a test, run by
// hand (orvalis_margin_survey [pairs] [runs]); the same arguments give the same
// figures.
//
// The estimates: pairs of markets whose model costs tie or nearly tie, the prices
// and distances of every kind the kernels take (near, wide, far; prices 0, small
// and large against the transport), and the transport cost of every control
// position. For each pair the model's choice, and how far the estimates lie the
// other way: the largest such distance in units of the estimate's unit roundoff u,
// and how many pairs each margin, in force and tightened, would choose wrongly.
//
// The bounds of a run's distances: runs of cells of one row and markets near, wide
// and far, the bounds formed as the kernels form them. The least reach that keeps
// every model distance within them (with the factors in force; the edge is 1/2),
// and the least factors (with the reach in force), in units of 2^-24.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "model/cell.h"
#include "steer/fast/frame_kernel.h"
#include "steer/rule.h"
#include "steer/settings.h"

namespace {

using namespace orvalis;

struct TRandom {
    std::uint64_t state;
    std::uint64_t Next() {
        state = state * 6364136223846793005u + 1442695040888963407u;
        return state >> 11;
    }
    // Uniform in [0, n).
    std::int64_t Below(std::int64_t n) { return std::int64_t(Next() % std::uint64_t(n)); }
    double Uniform(double low, double high) { return low + (high - low) * double(Next() >> 1) * 0x1p-52; }
};

// A whole distance of each kind the kernels measure: near, wide, far.
double DistanceOfKind(TRandom& r, int kind) {
    switch (kind) {
        case 0: return double(r.Below(3000));
        case 1: return double(3000 + r.Below(kernel::kWideReach - 3000));
        default: return double(kernel::kWideReach + 1 + r.Below(4242640000 - kernel::kWideReach));
    }
}

// Single rounding as the kernels round a double to a float.
float Single(double v) { return float(v); }

// The margins each estimate is judged with: in force, then each one halved.
constexpr int kMargins = 4;
struct TEstimateFigures {
    double worst = 0;  // the largest distance of the estimates the wrong way, in u
    long long pairs = 0, wrongOrder = 0, wrong[kMargins] = {};
};

// The estimates in the other order: least the other market's, other the model's
// choice's; a margin whose bound lies below both chooses the other market.
void Judge(TEstimateFigures& f, double least, double other, const double (&bound)[kMargins], double u, double start) {
    f.worst = std::max(f.worst, (other / least - 1) / u);
    ++f.wrongOrder;
    for (int m = 0; m < kMargins; ++m) f.wrong[m] += bound[m] < other && bound[m] < start;
}

void SurveyEstimates(long long pairs, TEstimateFigures& single, TEstimateFigures& dbl) {
    TRandom r{12345};
    for (long long n = 0; n < pairs; ++n) {
        const int position = int(kFahrtKostSetting.Min + r.Below(kFahrtKostSetting.Max - kFahrtKostSetting.Min + 1));
        const long double k = FahrtKostOf(position);
        const double dA = DistanceOfKind(r, int(r.Below(3))), dB = DistanceOfKind(r, int(r.Below(3)));
        // Market A's price: 0, or anywhere from far below to far above its transport.
        const double transport = double(k * dA);
        const int priceKind = int(r.Below(8));
        double pA = priceKind == 0 ? 0.0
                    : priceKind < 5 ? std::ldexp(r.Uniform(1, 2), int(r.Below(40)) - 12)
                                    : transport * std::exp2(r.Uniform(-20, 6));
        if (pA != 0 && pA < 0x1p-100) pA = 0;
        // Market B priced so that its model cost ties with A's, and its neighbours.
        const double tie = double(static_cast<long double>(pA) + k * (static_cast<long double>(dA) - dB));
        if (!(tie >= 0x1p-100)) continue;
        const float kSingle = Single(double(k));
        double pB = tie;
        for (int i = 0; i < 4; ++i) pB = std::nextafter(pB, 0.0);
        for (int step = 0; step < 9; ++step, pB = std::nextafter(pB, INFINITY)) {
            const double price[] = {pA, pB}, dist[] = {dA, dB};
            const std::int32_t model = rule::Cheapest(2, -1, [&](std::size_t j) { return rule::Cost(price[j], k, dist[j]); });
            if (model < 0) continue;
            const int x = model, y = 1 - model;
            ++single.pairs, ++dbl.pairs;
            const float sx = rule::EstimateSingle(Single(price[x]), kSingle, float(dist[x]));
            const float sy = rule::EstimateSingle(Single(price[y]), kSingle, float(dist[y]));
            if (sy < sx) {
                double bound[kMargins];
                for (int m = 0; m < kMargins; ++m) bound[m] = double(sy * (1.0f + std::ldexp(1.0f, -20 - m)));
                Judge(single, sy, sx, bound, 0x1p-24, double(rule::kSearchStartFloat));
            }
            const double ex = rule::EstimateDouble(price[x], double(k), dist[x]);
            const double ey = rule::EstimateDouble(price[y], double(k), dist[y]);
            if (ey < ex) {
                double bound[kMargins];
                for (int m = 0; m < kMargins; ++m) bound[m] = ey * (1.0 + std::ldexp(1.0, -49 - m));
                Judge(dbl, ey, ex, bound, 0x1p-53, rule::kSearchStart);
            }
        }
    }
}

// The factors judged: in force, halved, quartered, and none.
constexpr int kFactors = 4;
constexpr float kFactor[kFactors] = {0x1p-21f, 0x1p-22f, 0x1p-23f, 0.0f};

struct TBoundFigures {
    long long runs = 0;
    double reachLow = 0, reachHigh = 0;  // the least reach each bound needs
    double shrink = 0, grow = 0;         // the least factors, in units of 2^-24
    // With each factor: the runs whose bounds miss a model distance, and by how
    // many pixels at most.
    long long missed[kFactors] = {};
    double missedBy[kFactors] = {};
};

// One run of cells from x0 to x1 of the row at cy, and a market: its bounds as
// the kernels form them, against the model distances of every cell.
void JudgeRun(TBoundFigures& f, std::int32_t x0, std::int32_t x1, std::int32_t cy, std::int32_t mx, std::int32_t my) {
    const float from = float(x0), to = float(x1), mxs = float(mx);
    const float dy = float(cy) - float(my), dy2 = dy * dy;
    const float right = from - mxs, left = mxs - to;
    const float nearX = std::max(std::max(right, left), 0.0f), farX = 0.0f - std::min(right, left);
    const float rootLow = std::sqrt(nearX * nearX + dy2), rootHigh = std::sqrt(farX * farX + dy2);
    double least = INFINITY, most = 0;
    for (std::int32_t x = x0; x <= x1; x += kGridSpacing) {
        TCell cell;
        cell.SetPositionX(x);
        cell.SetPositionY(cy);
        const double d = double(cell.DistanceTo(mx, my));
        least = std::min(least, d), most = std::max(most, d);
    }
    ++f.runs;
    f.reachLow = std::max(f.reachLow, double(rootLow * kernel::kBoundShrink) - least);
    f.reachHigh = std::max(f.reachHigh, most - double(rootHigh * kernel::kBoundGrow));
    if (rootLow > 0) f.shrink = std::max(f.shrink, (1 - (least + kernel::kBoundReach) / rootLow) * 0x1p24);
    if (rootHigh > 0) f.grow = std::max(f.grow, ((most - kernel::kBoundReach) / rootHigh - 1) * 0x1p24);
    for (int i = 0; i < kFactors; ++i) {
        const float low = std::max(rootLow * (1.0f - kFactor[i]) - kernel::kBoundReach, 0.0f);
        const float high = rootHigh * (1.0f + kFactor[i]) + kernel::kBoundReach;
        const double by = std::max(double(low) - least, most - double(high));
        if (by > 0) ++f.missed[i], f.missedBy[i] = std::max(f.missedBy[i], by);
    }
}

void SurveyBounds(long long runs, TBoundFigures& f) {
    TRandom r{777};
    constexpr std::int64_t kTop = 2147483647;
    for (long long n = 0; n < runs; ++n) {
        const int cols = 1 + int(r.Below(kPictureSideMax / kGridSpacing));
        const int first = int(r.Below(cols)) / 16 * 16, row = int(r.Below(kPictureSideMax / kGridSpacing));
        const std::int32_t x0 = std::int32_t(GridCentre(first));
        const std::int32_t x1 = std::int32_t(std::min(GridCentre(first + 15), GridCentre(cols - 1)));
        const std::int32_t cy = std::int32_t(GridCentre(row));
        std::int64_t mx, my;
        switch (r.Below(4)) {
            case 0: mx = r.Below(8 * cols + 6000) - 3000, my = cy + r.Below(6000) - 3000; break;
            case 1: mx = r.Below(2 * kernel::kWideReach) - kernel::kWideReach, my = r.Below(2 * kernel::kWideReach) - kernel::kWideReach; break;
            default:
                // Far along x or y, anywhere across.
                mx = kernel::kWideReach + kPictureSideMax + r.Below(kTop - kernel::kWideReach - kPictureSideMax);
                my = r.Below(2 * kTop) - kTop;
                if (r.Below(2)) mx = -mx + kPictureSideMax;
                if (r.Below(2)) std::swap(mx, my);
                break;
        }
        JudgeRun(f, x0, x1, cy, std::int32_t(mx), std::int32_t(my));
    }
}

void Print(const char* name, const TEstimateFigures& f, int firstExponent) {
    std::printf("%s estimates: %lld pairs at ties, %lld with the estimates in the other order, by up to %.3f u\n", name,
                f.pairs, f.wrongOrder, f.worst);
    for (int m = 0; m < kMargins; ++m)
        std::printf("  margin 1 + 2^%d%s: %lld wrong choices\n", firstExponent - m, m == 0 ? " (in force)" : "",
                    f.wrong[m]);
}

}  // namespace

int main(int argc, char** argv) {
    const long long pairs = argc > 1 ? std::atoll(argv[1]) : 40000000;
    const long long runs = argc > 2 ? std::atoll(argv[2]) : 4000000;
    TEstimateFigures single, dbl;
    SurveyEstimates(pairs, single, dbl);
    Print("single", single, -20);
    Print("double", dbl, -49);
    TBoundFigures b;
    SurveyBounds(runs, b);
    std::printf("bounds: %lld runs of cells and markets\n", b.runs);
    std::printf("  least reach for L: %.6f, for U: %.6f (in force %.4f, the edge 1/2)\n", b.reachLow, b.reachHigh,
                double(kernel::kBoundReach));
    std::printf("  least factors, in units of 2^-24: shrink %.3f, grow %.3f (in force 8)\n", b.shrink, b.grow);
    const char* const factorName[kFactors] = {"2^-21 (in force)", "2^-22", "2^-23", "0"};
    for (int i = 0; i < kFactors; ++i)
        std::printf("  factors 1 -+ %s: %lld runs whose bounds miss a model distance, by up to %.1f pixels\n",
                    factorName[i], b.missed[i], b.missedBy[i]);
    return 0;
}
