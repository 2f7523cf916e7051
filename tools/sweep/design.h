// Sampling designs for sensitivity analysis: the points at which a sweep runs the
// model. A design's point gives each of its k parameters a coordinate in the unit
// interval, which becomes a whole-number position of the parameter's range.
//
//   lhs     N points; each parameter's unit interval cut into N strata, one point in each
//   sobol   Saltelli's scheme over points 1 ... N of the 2k-dimensional Sobol sequence:
//           for each base sample j the points A_j, AB_1j ... AB_kj, B_j
//   morris  r trajectories of k + 1 points on a grid of p levels, one parameter
//           moved by p / (2 (p - 1)) at each step
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace orvalis::sweep {

enum class TDesignKind { Factorial, Lhs, Sobol, Morris };

// The design's name in an experiment file, and the kind of a name (false if none).
const char* DesignName(TDesignKind kind);
bool DesignKindOf(const std::string& name, TDesignKind& kind);

struct TDesignPlan {
    TDesignKind Kind = TDesignKind::Factorial;
    std::int64_t Samples = 0;  // lhs: points; sobol: base samples N; morris: trajectories r
    std::int64_t Levels = 4;   // morris: grid levels p, even
    std::uint64_t Seed = 0;    // the draws of lhs, morris and the bootstrap
    std::vector<int> Analyse;  // metrics (by their index) the analysis reports
};

// The number of points of a design over k parameters, at most limit + 1 (no overflow).
std::int64_t DesignPointCount(const TDesignPlan& plan, int k, std::int64_t limit);

// A design's points, k coordinates each. A coordinate is a fraction of 2^64 for lhs
// and sobol (u = x / 2^64), and a grid level 0 ... p - 1 for morris (u = x / (p - 1)).
struct TUnitDesign {
    int K = 0;
    std::vector<std::uint64_t> Coords;  // point after point

    std::int64_t Count() const { return K ? std::int64_t(Coords.size()) / K : 0; }
    std::uint64_t At(std::int64_t point, int dim) const { return Coords[std::size_t(point * K + dim)]; }
};

TUnitDesign MakeUnitDesign(const TDesignPlan& plan, int k);

// The coordinate as a number in [0, 1], for tests and estimators of functions on the cube.
double UnitValue(const TDesignPlan& plan, std::uint64_t coord);

// The position in min ... max of a coordinate: min + floor(u (max - min + 1)), exact;
// the top grid level of morris (u = 1) is max.
std::int64_t PositionOf(const TDesignPlan& plan, std::uint64_t coord, std::int64_t min, std::int64_t max);

}  // namespace orvalis::sweep
