/*
 * Reduces the finished runs of a design to sensitivity estimates. Analyse takes each run's last
 * value of a metric, averages it over the seeds into one mean per design point, and hands the
 * means to the estimator for the design's kind. The estimators find their values by position, so
 * the means must stay in the order of the design's points. AnalysisColumns and AnalysisValues must
 * agree in order and number, as AnalysisCsv writes one as the heading of the other.
 */
#include "tools/sweep/analysis.h"

#include <charconv>
#include <cmath>
#include <cstdlib>

#include "tools/sweep/plot.h"

namespace orvalis::sweep {

namespace {

// The table's column of the first metric in a design's runs: run, point, the
// parameters, frame.
constexpr int kDesignMetricColumn0 = 2 + kParameterCount + 1;

std::string Number(double v) {
    // Handled apart because to_chars may write a NaN with a sign.
    if (std::isnan(v)) return "nan";
    char buf[32];
    const auto r = std::to_chars(buf, buf + sizeof buf, v);
    return std::string(buf, r.ptr);
}

std::vector<double> PointMeans(const TExperiment& e, const std::map<std::int64_t, TRunResult>& runs, int metric) {
    const std::int64_t seeds = e.SeedCount();
    std::vector<double> means(std::size_t(e.PointCount()));
    // The map is walked once in key order, each point taking the next SeedCount() runs: with 3
    // seeds the second point averages the fourth to sixth entries. Every run of the design must
    // therefore be present.
    auto run = runs.begin();
    for (auto& mean : means) {
        long double sum = 0;
        for (std::int64_t s = 0; s < seeds; ++s, ++run) sum += FinalDesignValue(run->second.Rows, metric);
        mean = double(sum / seeds);
    }
    return means;
}

void SobolOf(const TExperiment& e, TMetricAnalysis& a) {
    const std::size_t k = e.DesignParameters.size(), n = a.Means.size() / (k + 2);
    std::vector<double> fA(n), fB(n);
    std::vector<std::vector<double>> fAB(k, std::vector<double>(n));
    for (std::size_t j = 0; j < n; ++j) {
        // Each base sample owns k + 2 neighbouring means: A, then A with one coordinate taken from
        // B for each parameter, then B. With k = 3, sample 2 starts at mean 10 and its B value is
        // mean 14.
        const double* f = &a.Means[j * (k + 2)];
        fA[j] = f[0];
        for (std::size_t i = 0; i < k; ++i) fAB[i][j] = f[1 + i];
        fB[j] = f[k + 1];
    }
    a.Sobol = SobolIndices(fA, fB, fAB, kBootstrapResamples, e.Design.Seed);
}

// Each step of a trajectory moves one parameter: its effect is the change of the
// metric over the change of the position, the positions scaled to [0, 1].
void MorrisOf(const TExperiment& e, TMetricAnalysis& a) {
    const std::size_t k = e.DesignParameters.size();
    const std::int64_t trajectories = std::int64_t(a.Means.size() / (k + 1));
    std::vector<std::vector<double>> effects(k);
    for (std::int64_t t = 0; t < trajectories; ++t) {
        for (std::size_t m = 1; m <= k; ++m) {
            // Points are numbered from 1: with k = 2, trajectory 1 has points 4, 5 and 6, and its
            // first step goes from 4 to 5.
            const std::int64_t before = t * std::int64_t(k + 1) + std::int64_t(m), after = before + 1;
            for (std::size_t i = 0; i < k; ++i) {
                const std::int64_t moved = e.PositionAt(after, i) - e.PositionAt(before, i);
                // Skips the parameters that stand still in this step, which also avoids dividing
                // by zero for a range with Min equal to Max.
                if (moved == 0) continue;
                const TRange& r = *e.Ranges[e.DesignParameters[i]];
                // Over a range of 0 to 100 a move of 60 is 0.6, so a metric change of 3 is an
                // effect of 5. A downward move makes dx negative, which keeps the effect's sign
                // right.
                const long double dx = (long double)moved / (long double)(r.Max - r.Min);
                const long double df = (long double)a.Means[std::size_t(after - 1)] - a.Means[std::size_t(before - 1)];
                effects[i].push_back(double(df / dx));
            }
        }
    }
    a.Morris = MorrisEffects(effects);
}

void LhsOf(const TExperiment& e, TMetricAnalysis& a) {
    for (std::size_t i = 0; i < e.DesignParameters.size(); ++i) {
        std::vector<double> x(a.Means.size());
        // Positions can stay unscaled, as neither correlation changes when x is shifted or
        // stretched. Points count from 1, Means from 0.
        for (std::size_t p = 0; p < x.size(); ++p) x[p] = double(e.PositionAt(std::int64_t(p) + 1, i));
        a.Pearson.push_back(Pearson(x, a.Means));
        a.Spearman.push_back(Spearman(x, a.Means));
    }
}

}  // namespace

double FinalDesignValue(const std::string& rows, int metric) {
    // The search starts before the last character, so that the newline ending the last line isn't
    // taken for the one ahead of it.
    std::size_t start = rows.rfind('\n', rows.size() >= 2 ? rows.size() - 2 : 0);
    // Rows of a single line have no earlier newline and are read from the start.
    start = start == std::string::npos ? 0 : start + 1;
    // Each pass steps over one comma, so the line must have all the columns up to the metric.
    for (int column = 0; column < kDesignMetricColumn0 + metric; ++column) start = rows.find(',', start) + 1;
    // strtod stops by itself at the comma or newline after the number.
    return std::strtod(rows.c_str() + start, nullptr);
}

std::vector<TMetricAnalysis> Analyse(const TExperiment& e, const std::map<std::int64_t, TRunResult>& runs,
                                     const std::vector<int>& metrics) {
    std::vector<TMetricAnalysis> out;
    for (int metric : metrics) {
        TMetricAnalysis a;
        a.Metric = metric;
        a.Means = PointMeans(e, runs, metric);
        if (e.Design.Kind == TDesignKind::Sobol) SobolOf(e, a);
        if (e.Design.Kind == TDesignKind::Morris) MorrisOf(e, a);
        if (e.Design.Kind == TDesignKind::Lhs) LhsOf(e, a);
        out.push_back(std::move(a));
    }
    return out;
}

std::vector<std::string> AnalysisColumns(TDesignKind kind) {
    if (kind == TDesignKind::Sobol) return {"metric", "parameter", "S1", "S1_low", "S1_high", "ST", "ST_low", "ST_high"};
    if (kind == TDesignKind::Morris) return {"metric", "parameter", "mu", "mu_star", "sigma"};
    return {"metric", "parameter", "pearson", "spearman"};
}

// Here kind must be the one the analysis was made with, since Analyse fills only that kind's
// vectors.
std::vector<double> AnalysisValues(TDesignKind kind, const TMetricAnalysis& a, std::size_t i) {
    if (kind == TDesignKind::Sobol) {
        const TSobolIndex& s = a.Sobol[i];
        return {s.S1.Value, s.S1.Low, s.S1.High, s.ST.Value, s.ST.Low, s.ST.High};
    }
    if (kind == TDesignKind::Morris) return {a.Morris[i].Mu, a.Morris[i].MuStar, a.Morris[i].Sigma};
    return {a.Pearson[i], a.Spearman[i]};
}

std::string AnalysisCsv(const TExperiment& e, const std::vector<TMetricAnalysis>& analyses) {
    const TDesignKind kind = e.Design.Kind;
    std::string csv;
    for (const std::string& column : AnalysisColumns(kind)) csv += (csv.empty() ? "" : ",") + column;
    csv += '\n';
    for (const TMetricAnalysis& a : analyses) {
        for (std::size_t i = 0; i < e.DesignParameters.size(); ++i) {
            csv += std::string(MetricName(a.Metric)) + "," + InfoOf(e.DesignParameters[i]).Column;
            for (double v : AnalysisValues(kind, a, i)) csv += "," + Number(v);
            csv += '\n';
        }
    }
    return csv;
}

}  // namespace orvalis::sweep
