// The runs of an experiment with a design: every design point once per seed.
#include <sstream>

#include "tools/sweep/experiment.h"

namespace orvalis::sweep {

// Spreads a design's unit coordinates over the parameter ranges and works out any run from its
// number by arithmetic. PlaceDesign has to come before DesignRunAt, which reads the
// DesignParameters and Positions it fills. PointCount and DesignIdentity need only the plan and
// Ranges.
std::int64_t TExperiment::PointCount() const {
    if (!HasDesign()) return RunCount() / SeedCount();
    int k = 0;
    for (const auto& r : Ranges) k += r ? 1 : 0;
    return DesignPointCount(Design, k, kMaxRuns);
}

void TExperiment::PlaceDesign() {
    DesignParameters.clear();
    for (int i = 0; i < kParameterCount; ++i)
        if (Ranges[i]) DesignParameters.push_back(i);
    const int k = int(DesignParameters.size());
    const TUnitDesign unit = MakeUnitDesign(Design, k);
    Positions.resize(unit.Coords.size());
    for (std::int64_t p = 0; p < unit.Count(); ++p) {
        for (int j = 0; j < k; ++j) {
            const TRange& r = *Ranges[DesignParameters[std::size_t(j)]];
            // Stored point by point, k positions each: with k = 3, point 2 (p = 1) fills indices 3
            // to 5, where PositionAt reads them.
            Positions[std::size_t(p * k + j)] = PositionOf(Design, unit.At(p, j), r.Min, r.Max);
        }
    }
}

TRunPoint TExperiment::DesignRunAt(std::int64_t run) const {
    TRunPoint point;
    point.Run = run;
    const std::int64_t seeds = SeedCount();
    // With 3 seeds, run 5 is point 4 / 3 + 1 = 2 and takes seed index 4 % 3 = 1.
    point.Point = (run - 1) / seeds + 1;
    for (int i = 0; i < kParameterCount; ++i)
        point.Values[i] = Values[i].empty() ? InfoOf(i).Default : Values[i][0];
    if (!Values[kSeed].empty()) point.Values[kSeed] = Values[kSeed][std::size_t((run - 1) % seeds)];
    // Last, so that a varied parameter's position replaces the value set above.
    for (std::size_t j = 0; j < DesignParameters.size(); ++j)
        point.Values[DesignParameters[j]] = PositionAt(point.Point, j);
    return point;
}

std::string TExperiment::DesignIdentity() const {
    std::ostringstream s;
    s << " design=" << DesignName(Design.Kind) << " samples=" << Design.Samples << " levels=" << Design.Levels
      << " design-seed=" << Design.Seed;
    for (int i = 0; i < kParameterCount; ++i)
        if (Ranges[i]) s << ' ' << InfoOf(i).Key << "=" << Ranges[i]->Min << ".." << Ranges[i]->Max;
    return s.str();
}

}  // namespace orvalis::sweep
