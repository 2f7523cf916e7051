// Estimators of sensitivity: how much each parameter of a model drives one of its
// outputs. Each works on the model's values at the points of its design and sums in
// one fixed order, in extended precision, so that the same values give the same bits.
// Where an index is undefined (no variance at all) it is NaN.
#pragma once

#include <cstdint>
#include <vector>

namespace orvalis::sweep {

struct TEstimate {
    double Value = 0, Low = 0, High = 0;  // the estimate and its 95 % interval
};

struct TSobolIndex {
    TEstimate S1;  // first order: the share of the variance due to the parameter alone
    TEstimate ST;  // total: its share with all its interactions
};

// Sobol indices from the values at Saltelli's points: fA[j], fB[j] and fAB[i][j] for
// base sample j and parameter i. S1 after Saltelli (2010), ST after Jansen (1999), V
// the variance of fA and fB together; intervals from the 2.5 % and 97.5 % quantiles
// of `resamples` bootstrap resamples of the base samples, drawn from seed.
std::vector<TSobolIndex> SobolIndices(const std::vector<double>& fA, const std::vector<double>& fB,
                                      const std::vector<std::vector<double>>& fAB, int resamples,
                                      std::uint64_t seed);

struct TMorrisEffect {
    double Mu = 0;      // mean elementary effect
    double MuStar = 0;  // mean of their absolute values
    double Sigma = 0;   // their standard deviation (n - 1)
};

// The summary of each parameter's elementary effects (at least one each).
std::vector<TMorrisEffect> MorrisEffects(const std::vector<std::vector<double>>& effects);

// Pearson's correlation of x and y, and Spearman's (Pearson's of their ranks, ties
// ranked by their mean rank).
double Pearson(const std::vector<double>& x, const std::vector<double>& y);
double Spearman(const std::vector<double>& x, const std::vector<double>& y);

}  // namespace orvalis::sweep
