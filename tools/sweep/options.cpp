/*
 * Turns the command line into a set of options or the text of the first problem met, and holds the
 * help text. One loop reads the arguments from left to right and checks each value by itself; the
 * rules that tie several options together come after it, so the order of the arguments does not
 * matter to them. An option given twice keeps its last value, while a second experiment file is
 * refused.
 */
#include "tools/sweep/options.h"

#include <charconv>
#include <string_view>

#include "steer/bounds.h"
#include "files/output_set.h"
#include "tools/sweep/plot.h"

namespace orvalis::sweep {

constexpr int kJobsMax = int(kJobsBound.Max);
constexpr int kReissueAfterMax = 86400;

namespace {

// value as a whole number from 1 to max, into out; else why not, naming option and
// what max is (" seconds").
std::string ParseWhole(const std::string& option, const std::string& value, int max, const char* unit, int& out) {
    long long n = 0;
    const auto [p, ec] = std::from_chars(value.data(), value.data() + value.size(), n);
    const std::string allowed = std::string("; allowed: a whole number") + unit + " from 1 to " + std::to_string(max);
    // On overflow from_chars still moves p past all the digits, so "99999999999999999999" passes
    // here and is called out of range below, while "12x" stops at the x and is no whole number. A
    // leading space or plus sign is refused here too; "-3" is read and fails the range.
    if (value.empty() || p != value.data() + value.size() || (ec != std::errc() && ec != std::errc::result_out_of_range))
        return option + ": '" + value + "' is not a whole number" + allowed;
    if (ec != std::errc() || n < 1 || n > max) return option + ": '" + value + "' is out of range" + allowed;
    // n is at most max, itself an int, so the cast loses nothing. On an error out keeps what it
    // held.
    out = int(n);
    return {};
}

}  // namespace

TParsedOptions ParseSweepOptions(const std::vector<std::string>& args) {
    TParsedOptions result;
    TSweepOptions& o = result.Options;
    // Ends the parsing with a copy of result: a non-empty Error marks the failure, and Options
    // holds whatever was read before it.
    auto fail = [&](std::string message) {
        result.Error = std::move(message);
        return result;
    };
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string_view arg = args[i];
        if (arg == "-h") {
            o.Help = true;
            continue;
        }
        if (arg.substr(0, 2) != "--") {
            if (!o.Experiment.empty()) return fail("one experiment file only; got '" + std::string(arg) + "' too");
            o.Experiment = arg;
            continue;
        }
        // Only the first '=' divides: "--out=a=b.csv" is --out with the value "a=b.csv". Without
        // one, eq is npos and the name is the whole argument.
        const auto eq = arg.find('=');
        const std::string name(arg.substr(0, eq));
        // Kept apart from an empty text, so that "--out=" has an empty value and does not take the
        // next argument for it.
        std::optional<std::string> inlineValue;
        if (eq != std::string_view::npos) inlineValue = std::string(arg.substr(eq + 1));
        bool* flag = name == "--resume" ? &o.Resume : name == "--dry-run" ? &o.DryRun
                   : name == "--help"   ? &o.Help   : name == "--version" ? &o.Version
                   : name == "--accept-arithmetic" ? &o.AcceptArithmetic : nullptr;
        if (flag) {
            if (inlineValue) return fail(name + " takes no value");
            *flag = true;
            continue;
        }
        // Checked before a value is looked for, so that an unknown option is named as such even as
        // the last argument. A new option that takes a value has to be added here as well as
        // below.
        if (name != "--out" && name != "--plot" && name != "--plot-metric" && name != "--jobs" &&
            name != "--analysis" && name != "--reissue-after")
            return fail("unknown option '" + name + "' (see --help)");
        std::string value;
        if (inlineValue) value = *inlineValue;
        else if (i + 1 < args.size()) value = args[++i];
        else return fail(name + " needs a value");
        if (name == "--out" || name == "--plot" || name == "--analysis") {
            if (value == "-") return fail(name + " needs a file: the table is written whole at the end");
            if (std::string why = files::OutputNameProblem(name, value); !why.empty()) return fail(why);
            (name == "--out" ? o.Out : name == "--plot" ? o.Plot : o.Analysis) = value;
        }
        if (name == "--plot-metric") {
            if (MetricIndex(value) < 0)
                return fail("--plot-metric: '" + value + "' is no metric; allowed: " + MetricNames());
            o.PlotMetric = value;
            // Tells "--plot-metric survivors" from the default of the same name: with a design,
            // leaving the option out means the metrics in analyse.
            o.PlotMetricGiven = true;
        }
        // ParseWhole refuses 0, so Jobs is 0 only when the option was not given, which means one
        // run per usable core.
        if (name == "--jobs")
            if (std::string why = ParseWhole(name, value, kJobsMax, "", o.Jobs); !why.empty()) return fail(why);
        if (name == "--reissue-after")
            if (std::string why = ParseWhole(name, value, kReissueAfterMax, " of seconds", o.ReissueAfter); !why.empty())
                return fail(why);
    }
    // Help and version need neither an experiment nor --out, so the rules below are passed over; a
    // mistake found in the loop still comes first.
    if (o.Help || o.Version) return result;
    if (o.Experiment.empty()) return fail("no experiment file given (see --help)");
    if (o.AcceptArithmetic && !o.Resume) return fail("--accept-arithmetic goes with --resume only");
    if (!o.Out && !o.DryRun) return fail("--out FILE is needed: where the results table goes");
    if (o.Out && o.Plot && *o.Out == *o.Plot) return fail("--out and --plot name the same file '" + *o.Out + "'");
    // Out and Plot differ by now, so Analysis can equal only one of them and the message names
    // that one. In a dry run Out may be missing, hence the test before each comparison.
    if (o.Analysis && ((o.Out && *o.Out == *o.Analysis) || (o.Plot && *o.Plot == *o.Analysis)))
        return fail("--analysis names the same file '" + *o.Analysis + "' as " +
                    (o.Out && *o.Out == *o.Analysis ? "--out" : "--plot"));
    return result;
}

// The defaults and the exit statuses are written out by hand in this text: 60 seconds and
// survivors repeat the initial values in TSweepOptions, so a change there has to be made here too.
std::string SweepUsage() {
    return R"(Usage: orvalis-sweep EXPERIMENT.toml --out RESULTS.csv [options]
Runs the world for every combination of the experiment's parameter values, or at
the points of its [design] (lhs, sobol or morris), and writes the metrics of every
run in one table.

  --out FILE          the results table (CSV), written once every run is done
  --plot FILE         an SVG chart of a metric's final value: against the one varied
                      parameter (mean over the seeds, range as a band), or a heat map
                      over two; with a design, its sensitivity analysis
  --plot-metric NAME  survivors (default), top_market, top_share, hhi or mean_price;
                      with a design, the one metric to chart (default: analyse)
  --analysis FILE     a design's sensitivity analysis (CSV) of the metrics its
                      [design] table names in analyse: Sobol indices, Morris
                      effects or, for lhs, correlations
  --jobs N            runs at the same time, one per thread (default: one per core
                      this process may use, within its affinity and CPU limit)
  --reissue-after S   under MPI: a run outstanding S seconds (default 60) and over 4
                      times the slowest finished run is handed to a free worker too
  --resume            go on with an interrupted sweep from its journal (FILE.journal)
  --accept-arithmetic with --resume: go on with a journal begun on a machine of another
                      arithmetic (see orvalis-batch --arithmetic); the journal records it
  --dry-run           list the runs and the frames they take, run nothing
  -h, --help          show this text
  --version           show the version and the arithmetic in one line

Started by mpirun or srun on several processes, rank 0 hands out the runs to the
others and writes the table; the bytes are the same as on one machine. A rank whose
arithmetic differs from rank 0's is named and gets no runs.

Exit status: 0 done, 1 an output could not be written, 2 bad command line or
experiment file, 3 no MPI rank computes rank 0's arithmetic, 130 interrupted
(resume with --resume).
)";
}

}  // namespace orvalis::sweep
