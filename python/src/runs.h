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

// One column of a table: whole numbers, reals or texts.
struct TColumn {
    std::string Name;
    std::variant<std::vector<std::int64_t>, std::vector<double>, std::vector<std::string>> Values;
};
using TTable = std::vector<TColumn>;

struct TRunOutcome {
    TTable Trace;    // frame, market, x, y, step_x, step_y, customers, price
    TTable Metrics;  // frame, survivors, top_market, top_share, hhi, mean_price
};

// A run of frames frames after setup, traced at frame 0 and every every-th frame,
// measured at every every-th frame, the last and the one it stops after (after the
// first frame with at most stopSurvivors markets that serve cells; negative: never).
// Changes of one frame apply in the order given. goOn is asked now and then, with the
// frames done, whether to go on; false ends the run where it is.
TRunOutcome RunWorld(const TWorldSetup& setup, std::int64_t frames, std::int64_t every,
                     const std::vector<TChangeAt>& changes, std::int64_t stopSurvivors,
                     const std::function<bool(std::int64_t)>& goOn);

// Told now and then how many of all the frames of the runs are done (a run that stops
// early, or repeats its state, counting whole once done).
using TSweepProgress = std::function<void(std::int64_t done, std::int64_t all)>;

struct TSweepOutcome {
    TTable Table;     // orvalis-sweep's --out table, its columns named as there
    TTable Analysis;  // its --analysis table, when asked for and the experiment has a design
    std::string Error;  // why the experiment is bad; empty when it ran
    std::string Notice;  // what is to be said of a start state saved on another arithmetic
};

// The experiment in text (a TOML document; path names it in errors), run on jobs
// threads: its results table in columns, taken from the runs' numbers (the table
// orvalis-sweep writes, value for value), and with analysis its sensitivity
// analysis. A bad experiment leaves the tables empty and says why in Error, as
// does analysis without a design; a run stopped by goOn leaves all three empty.
// std::bad_alloc where a run's world cannot get its memory, once every run has stopped.
TSweepOutcome SweepTable(const std::string& text, const std::string& path, int jobs, bool analysis,
                         const std::function<bool()>& goOn, const TSweepProgress& progress = {});

// The columns of a comma-separated table with a header line: a column of whole
// numbers where every field is one, else of reals where every field is one (as
// written in the shortest form that reads back as the same double), else of texts.
// A line with more or fewer fields than the header, or no header, is an error: the
// table is left empty and error says which line.
TTable ParseTable(const std::string& text, std::string& error);

}  // namespace orvalis::python
