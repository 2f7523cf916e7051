/*
 * Reads an experiment from TOML text and answers which runs it consists of. ParseExperiment
 * refuses text nested too deep, parses the rest and hands the table to a TReader, which fills a
 * TExperiment and keeps the first problem with its place. Checks that span several keys wait until
 * the whole table is read: first the design against the parameters, then the placing of the
 * design, then the saved state. The finished experiment numbers its runs from 1, and RunAt works
 * out the parameter values of a run from its number alone, so no list of runs is stored.
 */
#include "tools/sweep/experiment.h"

#include <toml++/toml.h>

#include <algorithm>
#include <sstream>
#include <string_view>

#include "steer/bounds.h"
#include "steer/settings.h"
#include "steer/state.h"
#include "steer/outputs/state_input.h"
#include "files/input_file.h"
#include "files/message.h"
#include "tools/sweep/design_file.h"
#include "tools/sweep/toml_guard.h"

namespace orvalis::sweep {

namespace {

// 2^32 - 1, the largest unsigned 32-bit number.
constexpr std::int64_t kSeedMax = 4294967295;
constexpr std::int64_t kInt64Max = std::numeric_limits<std::int64_t>::max();

// clang-format off
const TParameterInfo kInfo[kParameterCount] = {
    {"prod-kost",  "prod_kost",  kProdKostSetting.Min,  kProdKostSetting.Max,  kProdKostStart,  false},
    {"fahrt-kost", "fahrt_kost", kFahrtKostSetting.Min, kFahrtKostSetting.Max, kFahrtKostStart, false},
    {"skalen",     "skalen",     kSkalenSetting.Min,    kSkalenSetting.Max,    kSkalenStart,    false},
    {"move",       "move",       0, 1, 0, true},
    {"markets",    "markets",    kMarketsMin, kMarketsMax, kDefaultMarketCount, false},
    {"width",      "width",      kPictureSideMin, kPictureSideMax, kPictureWidth, false},
    {"height",     "height",     kPictureSideMin, kPictureSideMax, kPictureHeight, false},
    {"seed",       "seed",       0, kSeedMax, 0, false},
};
// clang-format on

// A problem at a place of the file.
struct TProblem {
    toml::source_position At;
    std::string What;
};

std::string Allowed(std::int64_t min, std::int64_t max) {
    // A range without a real upper bound reads better as "from 1 up" than with a number of 19
    // digits.
    if (max == kInt64Max) return "a whole number from " + std::to_string(min) + " up";
    return "a whole number from " + std::to_string(min) + " to " + std::to_string(max);
}

// The parser that collects the experiment and stops at the first problem.
class TReader {
public:
    std::optional<TProblem> Problem;
    TExperiment Experiment;
    // The bytes of the saved state when the caller already has them, else null and the file is
    // read. Not owned, so they must last until Top returns. They count only if the experiment has
    // a start key.
    const std::string* StartBytes = nullptr;

    void Top(const toml::table& top) {
        for (auto&& [key, node] : top) {
            if (Problem) return;
            const std::string_view k = key.str();
            if (k == "frames") Whole(node, k, 1, kFramesMax, Experiment.Frames);
            else if (k == "every") Whole(node, k, 1, kFramesMax, Experiment.Every);
            else if (k == "stop-survivors") Whole(node, k, 0, kMarketsMax, Experiment.StopSurvivors);
            else if (k == "parameters") Parameters(node);
            else if (k == "design") Design(node);
            else if (k == "start") StartKey(node);
            else Fail(key.source().begin, "unknown key '" + std::string(k) +
                                              "'; allowed: frames, every, stop-survivors, start, [design], [parameters]");
        }
        if (Problem) return;
        // From here on the order is fixed: the design is placed only once its ranges have passed
        // the check, and LoadStart compares the state with Frames, Values and Ranges, which must
        // be complete by then.
        if (auto p = CheckDesign(Experiment, where_, designAt_)) return Fail(p->At, p->What);
        if (Experiment.HasDesign()) Experiment.PlaceDesign();
        if (startAt_) LoadStart();
    }

private:
    // Where each parameter and the [design] table are in the file.
    std::array<toml::source_position, kParameterCount> where_{};
    // Keeps its default without a [design] table; CheckDesign uses it only when the experiment has
    // a design.
    toml::source_position designAt_{};
    std::optional<toml::source_position> startAt_;

    void Design(const toml::node& node) {
        designAt_ = node.source().begin;
        if (auto p = ReadDesignTable(node, Experiment.Design)) Fail(p->At, p->What);
    }

    void StartKey(const toml::node& node) {
        const auto* v = node.as_string();
        if (!v || v->get().empty()) {
            Fail(node.source().begin, "start: wrong type (" + TypeName(node) + "); expected the name of a state file");
            return;
        }
        if (std::string why = files::PathProblem("start", v->get()); !why.empty()) {
            Fail(node.source().begin, std::move(why));
            return;
        }
        Experiment.StartPath = v->get();
        startAt_ = node.source().begin;
    }

    // The saved world, read and checked; the parameters it fixes may not be given.
    void LoadStart() {
        auto state = std::make_shared<TSavedState>();
        std::string bytes, error;
        // Bytes from the caller replace the reading of the file and nothing else: they go through
        // the same ReadState and the same checks, and errors still name StartPath.
        if (StartBytes) {
            bytes = *StartBytes;
        } else if (!files::ReadInputFile(Experiment.StartPath, kMaxStateFileBytes, bytes, error)) {
            Fail(*startAt_, "start: cannot read " + files::Quoted(Experiment.StartPath) + ": " + error);
            return;
        }
        error = ReadState(bytes, *state);
        if (!error.empty()) {
            Fail(*startAt_, "start: " + files::Quoted(Experiment.StartPath) + ": " + error);
            return;
        }
        // A range counts as given too: { min, max } fills Ranges and leaves Values empty, so
        // testing Values alone would let a design vary the width of a saved world.
        for (int fixed : {kMarkets, kWidth, kHeight})
            if (!Experiment.Values[fixed].empty() || Experiment.Ranges[fixed]) {
                Fail(*startAt_, std::string(kInfo[fixed].Key) + " cannot go with start: the saved world fixes it");
                return;
            }
        if (std::string why = FramesAfterProblem("frames", "the state's", state->Frame, Experiment.Frames);
            !why.empty()) {
            Fail(*startAt_, std::move(why));
            return;
        }
        // Taken over the raw bytes, so a changed state file under the same name changes the
        // experiment's Identity. The bytes are moved away below, which is why this comes first.
        std::uint64_t digest = 14695981039346656037ull;  // FNV-1a
        for (char c : bytes) digest = (digest ^ std::uint8_t(c)) * 1099511628211ull;
        Experiment.StartDigest = digest;
        Experiment.Start = std::move(state);
        Experiment.StartBytes = std::make_shared<const std::string>(std::move(bytes));
    }

    // Later problems are dropped, so a caller may go on after a failure, as the list loop in
    // Values does, without hiding the first cause.
    void Fail(toml::source_position at, std::string what) {
        if (!Problem) Problem = TProblem{at, std::move(what)};
    }

    // Both bounds are inclusive. An empty result means that Fail has been called, so callers need
    // no message of their own.
    std::optional<std::int64_t> Integer(const toml::node& node, std::string_view key, std::int64_t min,
                                        std::int64_t max) {
        const auto* v = node.as_integer();
        if (!v) {
            Fail(node.source().begin, std::string(key) + ": wrong type (" + TypeName(node) + "); expected " +
                                          Allowed(min, max));
            return std::nullopt;
        }
        const std::int64_t x = v->get();
        if (x < min || x > max) {
            Fail(node.source().begin,
                 std::string(key) + ": " + std::to_string(x) + " is out of range; allowed: " + Allowed(min, max));
            return std::nullopt;
        }
        return x;
    }

    void Whole(const toml::node& node, std::string_view key, std::int64_t min, std::int64_t max,
               std::int64_t& out) {
        // A refused value leaves out at its default.
        if (const auto x = Integer(node, key, min, max)) out = *x;
    }

    static std::string TypeName(const toml::node& node) { return TomlTypeName(node); }

    // One value of a parameter, checked against its range.
    std::optional<std::int64_t> Value(const toml::node& node, const TParameterInfo& p) {
        // Booleans are kept as 0 and 1, so that every parameter fits the same vectors of whole
        // numbers.
        if (p.Boolean) {
            if (const auto* b = node.as_boolean()) return b->get() ? 1 : 0;
            Fail(node.source().begin, std::string(p.Key) + ": wrong type (" + TypeName(node) +
                                          "); expected true or false");
            return std::nullopt;
        }
        return Integer(node, p.Key, p.Min, p.Max);
    }

    void Parameters(const toml::node& node) {
        const auto* table = node.as_table();
        if (!table) {
            Fail(node.source().begin, "parameters: wrong type (" + TypeName(node) + "); expected a table");
            return;
        }
        for (auto&& [key, value] : *table) {
            if (Problem) return;
            int which = -1;
            for (int i = 0; i < kParameterCount; ++i)
                if (key.str() == kInfo[i].Key) which = i;
            if (which < 0) {
                Fail(key.source().begin, "unknown parameter '" + std::string(key.str()) +
                                             "'; allowed: prod-kost, fahrt-kost, skalen, move, markets, width, "
                                             "height, seed");
                continue;
            }
            // Noted before the value is read, so that CheckDesign can later point at the
            // parameter's value.
            where_[which] = value.source().begin;
            Experiment.Values[which] = Values(value, kInfo[which]);
        }
        // toml++ keeps the keys of a table sorted, so design is read before parameters and
        // HasDesign is settled here. The runs of a design are counted in CheckDesign instead,
        // where its ranges are known.
        if (!Problem && !Experiment.HasDesign() && Experiment.RunCount() > kMaxRuns)
            Fail(node.source().begin, "more than " + std::to_string(kMaxRuns) + " runs (" + RunsText() + ")");
    }

    std::string RunsText() const {
        std::string text;
        for (const auto& v : Experiment.Values) {
            // Parameters with one value do not multiply the runs: 3 values of skalen and 5 seeds
            // give "3 x 5".
            if (v.size() <= 1) continue;
            text += (text.empty() ? "" : " x ") + std::to_string(v.size());
        }
        return text;
    }

    // Takes a list, a range table or a single value. A table given for a boolean falls through to
    // Value, which reports the wrong type. An empty result without a problem means a design's
    // range, which is stored in Ranges instead.
    std::vector<std::int64_t> Values(const toml::node& node, const TParameterInfo& p) {
        std::vector<std::int64_t> out;
        if (const auto* list = node.as_array()) {
            for (const toml::node& item : *list)
                if (const auto v = Value(item, p)) out.push_back(*v);
            if (!Problem && out.empty()) Fail(node.source().begin, std::string(p.Key) + ": empty list");
        } else if (const auto* range = node.as_table(); range && !p.Boolean) {
            Range(*range, p, out);
        } else if (const auto v = Value(node, p)) {
            out.push_back(*v);
        }
        // Drops the good items of a list that also had a bad one.
        if (Problem) out.clear();
        return out;
    }

    // { first, step, last }: first, first + step, ... up to last; or { min, max }, a design's range.
    void Range(const toml::table& range, const TParameterInfo& p, std::vector<std::int64_t>& out) {
        // Optional, because 0 is a valid value for some parameters and could not stand for a
        // missing key.
        std::optional<std::int64_t> first, step, last, min, max;
        for (auto&& [key, value] : range) {
            const std::string_view k = key.str();
            const std::string name = std::string(p.Key) + "." + std::string(k);
            if (k == "first") first = Integer(value, name, p.Min, p.Max);
            else if (k == "last") last = Integer(value, name, p.Min, p.Max);
            else if (k == "step") step = Integer(value, name, 1, p.Max - p.Min > 0 ? p.Max - p.Min : 1);
            else if (k == "min") min = Integer(value, name, p.Min, p.Max);
            else if (k == "max") max = Integer(value, name, p.Min, p.Max);
            else Fail(key.source().begin, std::string(p.Key) + ": unknown key '" + std::string(k) +
                                              "' in a range; allowed: first, step, last (or min, max for a design)");
            if (Problem) return;
        }
        // One of min and max is enough to make it a design's range, so a lone min is told that max
        // is missing, not that first and last are.
        if (min || max) return DesignRange(range, p, first || step || last, min, max);
        if (!first || !last) {
            Fail(range.source().begin, std::string(p.Key) + ": a range needs first and last (step is 1 unless given)");
            return;
        }
        if (*first > *last) {
            Fail(range.source().begin, std::string(p.Key) + ": empty range, first " + std::to_string(*first) +
                                           " is above last " + std::to_string(*last));
            return;
        }
        const std::int64_t s = step.value_or(1);
        // Counted before the loop so that a huge range is refused without filling memory. From 10
        // to 20 by 4 it gives 10 / 4 + 1 = 3, the values 10, 14 and 18; last itself is met only if
        // the step lands on it.
        if ((*last - *first) / s + 1 > kMaxRuns) {
            Fail(range.source().begin, std::string(p.Key) + ": more than " + std::to_string(kMaxRuns) + " values");
            return;
        }
        for (std::int64_t v = *first; v <= *last; v += s) out.push_back(v);
    }

    // { min, max }: the positions a design may give the parameter.
    void DesignRange(const toml::table& range, const TParameterInfo& p, bool mixed, std::optional<std::int64_t> min,
                     std::optional<std::int64_t> max) {
        const std::string key = p.Key;
        if (mixed)
            return Fail(range.source().begin, key + ": a range is { first, step, last } or, for a design, "
                                                    "{ min, max }, not both");
        if (!min || !max) return Fail(range.source().begin, key + ": a design's range needs min and max");
        // Equal bounds are refused too, as a design would have nothing to vary; a fixed parameter
        // is given as one value.
        if (*min >= *max)
            return Fail(range.source().begin, key + ": min " + std::to_string(*min) + " is not below max " +
                                                  std::to_string(*max));
        // The index comes from the address of p, so p must be a reference to an element of kInfo
        // and not to a copy.
        Experiment.Ranges[std::size_t(&p - kInfo)] = TRange{*min, *max};
    }
};

}  // namespace

const TParameterInfo& InfoOf(int parameter) { return kInfo[parameter]; }

std::int64_t TExperiment::RunCount() const {
    // Stops at kMaxRuns + 1, which is enough for callers to see that the limit is passed.
    if (HasDesign()) return std::min(PointCount() * SeedCount(), kMaxRuns + 1);
    std::int64_t n = 1;
    for (const auto& v : Values) {
        const std::int64_t k = v.empty() ? 1 : std::int64_t(v.size());
        n = std::min(n * k, kMaxRuns + 1);  // no overflow: both are at most about 10^7
    }
    return n;
}

TRunPoint TExperiment::RunAt(std::int64_t run) const {
    if (HasDesign()) return DesignRunAt(run);
    TRunPoint point;
    point.Run = run;
    // The run number less one is read as a number with one digit per parameter, the last
    // parameter's digit changing fastest. With 2 values of skalen and 3 seeds, run 5 has rest = 4:
    // the seed takes index 4 % 3 = 1, rest becomes 1, and skalen takes index 1. Changing the order
    // of the parameters would renumber the runs.
    std::int64_t rest = run - 1;
    for (int i = kParameterCount - 1; i >= 0; --i) {
        const auto& v = Values[i];
        if (v.empty()) {
            point.Values[i] = DefaultOf(i);
            continue;
        }
        const std::int64_t k = std::int64_t(v.size());
        point.Values[i] = v[std::size_t(rest % k)];
        rest /= k;
    }
    return point;
}

// Lists the parameters with several values, leaving out seeds, which repeat a run rather than vary
// it. A design's ranges do not show here, because their Values are empty.
std::vector<int> TExperiment::Varied() const {
    std::vector<int> out;
    for (int i = 0; i < kParameterCount; ++i)
        if (i != kSeed && Values[i].size() > 1) out.push_back(i);
    return out;
}

std::int64_t TExperiment::FirstFrame() const { return Start ? Start->Frame : 0; }

// With a saved state, a parameter left out goes on with the value the state holds, not with the
// table's default. The seed is the default case.
std::int64_t TExperiment::DefaultOf(int p) const {
    if (!Start) return kInfo[p].Default;
    switch (p) {
        case kProdKost: return Start->Controls.ProdKost;
        case kFahrtKost: return Start->Controls.FahrtKost;
        case kSkalen: return Start->Controls.Skalen;
        case kMove: return Start->Controls.Move ? 1 : 0;
        case kMarkets: return Start->MarketCount;
        case kWidth: return Start->Width;
        case kHeight: return Start->Height;
        default: return Start->RandSeed;
    }
}

std::string TExperiment::Identity() const {
    std::ostringstream s;
    s << "frames=" << Frames << " every=" << Every << " stop-survivors=" << StopSurvivors;
    if (Start) s << " start=" << StartPath << " digest=" << StartDigest;
    for (int i = 0; i < kParameterCount; ++i) {
        s << ' ' << kInfo[i].Key << '=';
        // A parameter left out is written with its default, so spelling that default out in the
        // file gives the same text.
        if (Values[i].empty()) s << DefaultOf(i);
        for (std::size_t j = 0; j < Values[i].size(); ++j) s << (j ? "," : "") << Values[i][j];
    }
    if (HasDesign()) s << DesignIdentity();
    return s.str();
}

bool ReadExperimentFile(const std::string& path, std::string& text, std::string& error, files::TReadFailure* failure) {
    std::string why;
    files::TReadFailure failed;
    // A file or device read to one byte past the bound at most; "-" is a file of that name.
    if (files::ReadInputFile(path == "-" ? "./-" : path, kExperimentBytesMax, text, why, &failed)) return true;
    // Set only on failure, and only if the caller passed a place for it.
    if (failure) *failure = failed;
    if (failed.Kind == files::TReadFailure::TKind::TooLarge)
        error = files::Quoted(path) + " is larger than " + std::to_string(kExperimentBytesMax) +
                " bytes; an experiment file is a few lines of TOML";
    else
        error = "cannot read " + files::Quoted(path) + ": " + why;
    return false;
}

TParsedExperiment ParseExperiment(const std::string& text, const std::string& path, const std::string* startBytes) {
    TParsedExperiment result;
    auto place = [&](toml::source_position at) {
        return path + ":" + std::to_string(at.line) + ":" + std::to_string(at.column) + ": ";
    };
    // The parser descends once per level: what nests too deep never reaches it.
    if (const std::string deep = NestingProblem(text); !deep.empty()) {
        result.Error = path + ":" + deep;
        return result;
    }
    try {
        const toml::table top = toml::parse(text, path);
        TReader reader;
        reader.StartBytes = startBytes;
        reader.Top(top);
        // On a problem only Error is filled; the half-read experiment stays behind in the reader.
        if (reader.Problem) {
            result.Error = place(reader.Problem->At) + reader.Problem->What;
            return result;
        }
        result.Experiment = reader.Experiment;
    } catch (const toml::parse_error& e) {
        result.Error = place(e.source().begin) + std::string(e.description());
    }
    return result;
}

}  // namespace orvalis::sweep
