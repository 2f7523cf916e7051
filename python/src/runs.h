// Whole runs and experiments for the Python module: a run as orvalis-batch runs it,
// its trace and metrics kept in columns, and an experiment as orvalis-sweep runs it,
// its results table as the tool writes it.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <variant>
#include <vector>

#include "python/src/python_world.h"

namespace orvalis::python {

// A control moved before frame Frame (from 1).
struct TChangeAt {
    std::int64_t Frame = 0;
    TControl Control = TControl::ProdKost;
    int Value = 0;
};

// One column of a table: whole numbers or reals.
struct TColumn {
    std::string Name;
    std::variant<std::vector<std::int64_t>, std::vector<double>> Values;
};
using TTable = std::vector<TColumn>;

struct TRunOutcome {
    TTable Trace;    // frame, market, x, y, step_x, step_y, customers, price
    TTable Metrics;  // frame, survivors, top_market, top_share, hhi, mean_price
};

// A run of frames frames after setup, traced at frame 0 and every every-th frame,
// measured at every every-th frame, the last and the one it stops after (after the
// first frame with at most stopSurvivors markets that serve cells; negative: never).
// Changes of one frame apply in the order given. goOn is asked now and then whether
// to go on; false ends the run where it is.
TRunOutcome RunWorld(const TWorldSetup& setup, std::int64_t frames, std::int64_t every,
                     const std::vector<TChangeAt>& changes, std::int64_t stopSurvivors,
                     const std::function<bool()>& goOn);

// The results table of the experiment in text (a TOML document; path names it in
// errors), run on jobs threads; the table's text as orvalis-sweep writes it. A bad
// experiment leaves the table empty and says why in error; a run stopped by goOn
// leaves both empty. std::bad_alloc where a run's world cannot get its memory,
// once every run has stopped. notice, where given, gets what is to be said of a
// start state saved on another arithmetic (empty if nothing).
std::string SweepTable(const std::string& text, const std::string& path, int jobs,
                       const std::function<bool()>& goOn, std::string& error, std::string* notice = nullptr);

// The columns of a comma-separated table with a header line; the columns named in
// reals hold reals, the others whole numbers.
TTable ParseTable(const std::string& text, const std::vector<std::string>& reals);

}  // namespace orvalis::python
