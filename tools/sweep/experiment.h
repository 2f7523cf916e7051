// An experiment: how long each run goes, which frames it measures, and the values
// of each parameter. Its runs are every combination of the values, numbered from 1
// in the order of the parameters with the seed varying fastest; or, with a design,
// every point of the design once per seed, in design order with the seed fastest.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "files/input_file.h"
#include "tools/sweep/design.h"

namespace orvalis {
struct TSavedState;
}

namespace orvalis::sweep {

// The parameters in their order: the order of the table's columns and of the runs.
enum TParameter { kProdKost, kFahrtKost, kSkalen, kMove, kMarkets, kWidth, kHeight, kSeed, kParameterCount };

struct TParameterInfo {
    const char* Key;     // in the experiment file
    const char* Column;  // in the results table
    std::int64_t Min, Max, Default;
    bool Boolean;  // true or false in the file, 1 or 0 in the table
};

const TParameterInfo& InfoOf(int parameter);

// The most runs an experiment may have.
inline constexpr std::int64_t kMaxRuns = 10'000'000;

// One run: its number and the value of each parameter.
struct TRunPoint {
    std::int64_t Run = 0;    // from 1
    std::int64_t Point = 0;  // the design point, from 1; 0 without a design
    std::array<std::int64_t, kParameterCount> Values{};
};

// The positions a design may give a parameter.
struct TRange {
    std::int64_t Min = 0, Max = 0;
};

struct TExperiment {
    std::int64_t Frames = 1000;
    std::int64_t Every = 0;           // 0: only the last frame
    std::int64_t StopSurvivors = -1;  // -1: never stop early
    std::array<std::vector<std::int64_t>, kParameterCount> Values;
    // A design: its kind and draws, the { min, max } of each parameter it varies, and,
    // once placed, those parameters in their order and every point's positions of them.
    TDesignPlan Design;
    std::array<std::optional<TRange>, kParameterCount> Ranges;
    std::vector<int> DesignParameters;
    std::vector<std::int64_t> Positions;

    bool HasDesign() const { return Design.Kind != TDesignKind::Factorial; }
    // Points of the design (with no design, the combinations of the values), and seeds.
    std::int64_t PointCount() const;
    std::int64_t SeedCount() const { return Values[kSeed].empty() ? 1 : std::int64_t(Values[kSeed].size()); }
    // Draws the design's points and their positions.
    void PlaceDesign();
    // A design point's position of the j-th parameter of DesignParameters.
    std::int64_t PositionAt(std::int64_t point, std::size_t j) const {
        return Positions[std::size_t(point - 1) * DesignParameters.size() + j];
    }
    // start = "FILE": the saved world every run goes on from. Its frame is frame 0
    // of the frames to run; its controls, picture, markets and random source are the
    // values of the parameters the experiment leaves out.
    std::string StartPath;
    std::shared_ptr<const TSavedState> Start;
    std::shared_ptr<const std::string> StartBytes;  // the file as read
    std::uint64_t StartDigest = 0;  // of the file's bytes

    std::int64_t RunCount() const;
    // The run of that number, 1 ... RunCount().
    TRunPoint RunAt(std::int64_t run) const;
    // The frame the runs start after, and their last frame.
    std::int64_t FirstFrame() const;
    std::int64_t LastFrame() const { return FirstFrame() + Frames; }
    // The measuring interval: Every, or the last frame when only that is measured.
    std::int64_t Interval() const { return Every > 0 ? Every : LastFrame(); }
    // The value of parameter p where the experiment gives none.
    std::int64_t DefaultOf(int p) const;
    // Parameters with more than one value, seed left out, in parameter order.
    std::vector<int> Varied() const;
    // A text that differs between experiments with different runs or results.
    std::string Identity() const;

private:
    TRunPoint DesignRunAt(std::int64_t run) const;
    std::string DesignIdentity() const;
};

struct TParsedExperiment {
    TExperiment Experiment;
    std::string Error;  // "path:line:column: problem", empty when the file is good
};

// The text of the experiment file at path (a file named "-" too), at most
// kExperimentBytesMax bytes of it, read as every front end reads it; false with
// error ("cannot read 'path': reason", or that it is too large), and failure where given.
bool ReadExperimentFile(const std::string& path, std::string& text, std::string& error,
                        files::TReadFailure* failure = nullptr);

// Reads the experiment from the text of a TOML file; path names it in errors. The
// state file that start names is read from startBytes where given (a process that
// got the file from another), from the file otherwise.
TParsedExperiment ParseExperiment(const std::string& text, const std::string& path,
                                  const std::string* startBytes = nullptr);

}  // namespace orvalis::sweep
