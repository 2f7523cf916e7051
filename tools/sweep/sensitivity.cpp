/*
 * Computes sensitivity indices and correlations from plain vectors of model values, with no state
 * between calls. SobolIndices runs Estimate once over all base samples and then over random
 * resamples of them, and Interval turns the spread of those results into bounds. MorrisEffects and
 * Pearson work directly on their input, while Spearman feeds ranks to Pearson. Undefined results
 * travel as NaN, which Interval must filter out before it sorts.
 */
#include "tools/sweep/sensitivity.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>

#include "tools/sweep/draw.h"

namespace orvalis::sweep {

namespace {

using Ext = long double;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// No variance means no index, so a zero divisor gives NaN rather than an infinity.
double Ratio(Ext a, Ext b) { return b == 0 ? kNaN : double(a / b); }

// The indices from the base samples listed in pick (each may come several times).
void Estimate(const std::vector<double>& fA, const std::vector<double>& fB,
              const std::vector<std::vector<double>>& fAB, const std::vector<std::size_t>& pick,
              std::vector<double>& s1, std::vector<double>& st) {
    // The divisor is the number of picks, not of distinct samples, so a sample drawn twice weighs
    // twice.
    const Ext n = Ext(pick.size());
    Ext sum = 0;
    for (std::size_t j : pick) sum += Ext(fA[j]) + Ext(fB[j]);
    // Both fA and fB enter the mean and the variance, hence 2 * n values.
    const Ext mean = sum / (2 * n);
    Ext squares = 0;
    for (std::size_t j : pick) {
        const Ext a = fA[j] - mean, b = fB[j] - mean;
        squares += a * a + b * b;
    }
    const Ext variance = squares / (2 * n);
    for (std::size_t i = 0; i < fAB.size(); ++i) {
        Ext first = 0, total = 0;
        for (std::size_t j : pick) {
            // The change in the output when only parameter i is taken from B. With fA = 1, 3, 1, 3
            // and fB = fAB[i] = 1, 3, 3, 1 the variance is 1, first / n is 4 / 4 and total / n is
            // 8 / 4, so both indices are 1. A parameter without effect has d = 0 throughout and
            // gets 0 for both.
            const Ext d = Ext(fAB[i][j]) - Ext(fA[j]);
            first += Ext(fB[j]) * d;
            total += d * d;
        }
        s1[i] = Ratio(first / n, variance);
        st[i] = Ratio(total / n, 2 * variance);
    }
}

// The q-quantile of sorted values, between the two nearest (Hyndman and Fan's type 7).
double Quantile(const std::vector<double>& sorted, double q) {
    // Needs at least one value, since size() - 1 would wrap on an empty vector. With 1000 values
    // and q = 0.025, at is 24.975, nearly the value at index 25.
    const double at = q * double(sorted.size() - 1);
    const std::size_t i = std::size_t(std::floor(at));
    if (i + 1 >= sorted.size()) return sorted.back();
    return double(Ext(sorted[i]) + (Ext(sorted[i + 1]) - Ext(sorted[i])) * Ext(at - double(i)));
}

// The interval of the resamples that have an index at all: a resample of few base
// samples may draw one sample only, and so have no variance.
TEstimate Interval(double value, std::vector<double>& boot) {
    // NaN has no place in an ordering, so it must go before the sort. This changes the caller's
    // vector.
    boot.erase(std::remove_if(boot.begin(), boot.end(), [](double v) { return std::isnan(v); }), boot.end());
    // Without resamples the estimate stays and only its bounds are NaN.
    if (std::isnan(value) || boot.empty()) return {value, kNaN, kNaN};
    std::sort(boot.begin(), boot.end());
    return {value, Quantile(boot, 0.025), Quantile(boot, 0.975)};
}

std::vector<double> Ranks(const std::vector<double>& x) {
    std::vector<std::size_t> order(x.size());
    std::iota(order.begin(), order.end(), std::size_t(0));
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return x[a] < x[b]; });
    std::vector<double> rank(x.size());
    // Each pass handles one run of equal values, i to j in sorted order. For 5, 2, 5 the 2 gets
    // rank 1 and both fives share (1 + 2) / 2 + 1 = 2.5.
    for (std::size_t i = 0; i < order.size();) {
        std::size_t j = i;
        while (j + 1 < order.size() && x[order[j + 1]] == x[order[i]]) ++j;
        const double mean = (double(i) + double(j)) / 2 + 1;  // ranks from 1
        for (std::size_t m = i; m <= j; ++m) rank[order[m]] = mean;
        i = j + 1;
    }
    return rank;
}

}  // namespace

std::vector<TSobolIndex> SobolIndices(const std::vector<double>& fA, const std::vector<double>& fB,
                                      const std::vector<std::vector<double>>& fAB, int resamples,
                                      std::uint64_t seed) {
    const std::size_t n = fA.size(), k = fAB.size();
    // Picking each sample once gives the estimate itself; the resampling below then overwrites
    // pick.
    std::vector<std::size_t> pick(n);
    std::iota(pick.begin(), pick.end(), std::size_t(0));
    std::vector<double> s1(k), st(k);
    Estimate(fA, fB, fAB, pick, s1, st);
    std::vector<std::vector<double>> bootS1(k), bootST(k);
    TDraw draw(seed, 1);  // stream 0 draws the designs
    for (int b = 0; b < resamples; ++b) {
        // Drawn with replacement, and one pick serves all parameters of the resample.
        for (auto& j : pick) j = std::size_t(draw.Below(n));
        std::vector<double> bs1(k), bst(k);
        Estimate(fA, fB, fAB, pick, bs1, bst);
        for (std::size_t i = 0; i < k; ++i) bootS1[i].push_back(bs1[i]), bootST[i].push_back(bst[i]);
    }
    std::vector<TSobolIndex> out(k);
    for (std::size_t i = 0; i < k; ++i) out[i] = {Interval(s1[i], bootS1[i]), Interval(st[i], bootST[i])};
    return out;
}

std::vector<TMorrisEffect> MorrisEffects(const std::vector<std::vector<double>>& effects) {
    std::vector<TMorrisEffect> out;
    for (const auto& e : effects) {
        Ext sum = 0, absSum = 0;
        for (double v : e) sum += v, absSum += std::fabs(Ext(v));
        const Ext n = Ext(e.size()), mean = sum / n;
        Ext squares = 0;
        for (double v : e) squares += (v - mean) * (v - mean);
        // A single effect has no spread to estimate, and n - 1 would be zero. Effects of -1 and 1
        // give Mu 0, MuStar 1 and Sigma about 1.414.
        const double sigma = e.size() > 1 ? double(std::sqrt(squares / (n - 1))) : kNaN;
        out.push_back({double(mean), double(absSum / n), sigma});
    }
    return out;
}

double Pearson(const std::vector<double>& x, const std::vector<double>& y) {
    const Ext n = Ext(x.size());
    Ext sx = 0, sy = 0;
    for (std::size_t j = 0; j < x.size(); ++j) sx += x[j], sy += y[j];
    const Ext mx = sx / n, my = sy / n;
    Ext sxx = 0, syy = 0, sxy = 0;
    for (std::size_t j = 0; j < x.size(); ++j) {
        const Ext dx = x[j] - mx, dy = y[j] - my;
        sxx += dx * dx, syy += dy * dy, sxy += dx * dy;
    }
    // The sums aren't divided by n because it cancels out. If x or y is constant the root is 0 and
    // the result NaN.
    return Ratio(sxy, std::sqrt(sxx * syy));
}

double Spearman(const std::vector<double>& x, const std::vector<double>& y) { return Pearson(Ranks(x), Ranks(y)); }

}  // namespace orvalis::sweep
