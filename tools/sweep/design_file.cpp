/*
 * Turns the [design] table of an experiment file into a TDesignPlan and then holds that plan
 * against the experiment's parameters. ReadDesignTable passes the table to a TDesignReader, which
 * takes each key by itself and, once the last is read, checks the keys against the kind.
 * CheckDesign needs the [parameters] table as well, so it has to run after both tables are read.
 * Both stop at the first problem and return it with its place in the file; an empty optional means
 * none was found.
 */
#include "tools/sweep/design_file.h"

#include <limits>

#include "tools/sweep/plot.h"

namespace orvalis::sweep {

namespace {

// The same floor holds for lhs, sobol and morris. Whole accepts samples = 1, since its own lower
// bound is 0, and Check then refuses it with a message that names the kind.
constexpr std::int64_t kSamplesMin = 2;

// Error messages show this as the list of allowed names, so it has to be kept in step with
// TDesignKind.
std::string Kinds() { return "factorial, lhs, sobol, morris"; }

// The keys of the table, read in any order and checked together at the end.
class TDesignReader {
public:
    // Set by the first Fail and never replaced; empty after Read means the plan is complete.
    std::optional<TFileProblem> Problem;

    // Writes into plan key by key, so after a problem the plan is half filled and must not be
    // used.
    void Read(const toml::table& table, TDesignPlan& plan) {
        for (auto&& [key, node] : table) {
            const std::string_view k = key.str();
            if (k == "kind") Kind(node, plan);
            else if (k == "samples") Whole(node, "samples", 0, kMaxRuns, plan.Samples, samplesAt_);
            else if (k == "levels") Whole(node, "levels", 2, 1 << 20, plan.Levels, levelsAt_);
            else if (k == "design-seed") DesignSeed(node, plan);
            else if (k == "analyse") Analyse(node, plan);
            else Fail(key.source().begin, "design: unknown key '" + std::string(k) +
                                              "'; allowed: kind, samples, levels, design-seed, analyse");
            if (Problem) return;
        }
        // Left until every key is read, because whether samples or levels are allowed depends on
        // the kind, which may come after them.
        Check(table, plan);
    }

private:
    // The place of each key in the file, which also tells whether the key was given: a default
    // such as Levels = 4 cannot show that.
    std::optional<toml::source_position> samplesAt_, levelsAt_, seedAt_, analyseAt_;

    void Fail(toml::source_position at, std::string what) {
        if (!Problem) Problem = TFileProblem{at, std::move(what)};
    }

    // Without a kind key the plan keeps the kind it came with, Factorial by default, so a table
    // with just samples = 100 is refused by the factorial branch of Check.
    void Kind(const toml::node& node, TDesignPlan& plan) {
        const auto* name = node.as_string();
        if (!name) return Fail(node.source().begin, "kind: wrong type; expected one of " + Kinds());
        if (!DesignKindOf(name->get(), plan.Kind))
            Fail(node.source().begin, "kind: unknown design '" + name->get() + "'; allowed: " + Kinds());
    }

    void Whole(const toml::node& node, const char* key, std::int64_t min, std::int64_t max, std::int64_t& out,
               std::optional<toml::source_position>& at) {
        // Noted before the value is checked, so the key counts as given. Both bounds are
        // inclusive, and out keeps its old value when the node is refused.
        at = node.source().begin;
        const auto* v = node.as_integer();
        const std::string allowed = "a whole number from " + std::to_string(min) + " to " + std::to_string(max);
        if (!v)
            return Fail(node.source().begin,
                        std::string(key) + ": wrong type (" + TomlTypeName(node) + "); expected " + allowed);
        if (v->get() < min || v->get() > max)
            return Fail(node.source().begin,
                        std::string(key) + ": " + std::to_string(v->get()) + " is out of range; allowed: " + allowed);
        out = v->get();
    }

    void DesignSeed(const toml::node& node, TDesignPlan& plan) {
        std::int64_t seed = 0;
        // TOML integers are signed 64-bit numbers, so the upper bound excludes nothing but
        // negatives need refusing; the cast to unsigned then keeps the value.
        Whole(node, "design-seed", 0, std::numeric_limits<std::int64_t>::max(), seed, seedAt_);
        plan.Seed = std::uint64_t(seed);
    }

    void Analyse(const toml::node& node, TDesignPlan& plan) {
        analyseAt_ = node.source().begin;
        const auto* list = node.as_array();
        if (!list) return Fail(node.source().begin, "analyse: wrong type; expected a list of metrics");
        if (list->empty()) return Fail(node.source().begin, "analyse: empty list");
        plan.Analyse.clear();
        for (const toml::node& item : *list) {
            const auto* name = item.as_string();
            // A list item that is not a string gets -1 as an unknown name does, so one test
            // refuses both, and name is not null past it.
            const int metric = name ? MetricIndex(name->get()) : -1;
            if (metric < 0)
                return Fail(item.source().begin, "analyse: " + (name ? "'" + name->get() + "'" : std::string("that")) +
                                                     " is no metric; allowed: " + MetricNames());
            for (int m : plan.Analyse)
                if (m == metric) return Fail(item.source().begin, "analyse: '" + name->get() + "' is named twice");
            plan.Analyse.push_back(metric);
        }
    }

    // The order of the tests matters: samplesAt_ is read through only after the test that it is
    // set.
    void Check(const toml::table& table, TDesignPlan& plan) {
        const std::string kind = DesignName(plan.Kind);
        if (plan.Kind == TDesignKind::Factorial) {
            // Reports the first key given in this order, samples, levels, design-seed, analyse,
            // whatever their order in the file.
            for (const auto* at : {&samplesAt_, &levelsAt_, &seedAt_, &analyseAt_})
                if (*at)
                    return Fail(**at, "a factorial experiment runs every combination of [parameters]; samples, "
                                      "levels, design-seed and analyse belong to kind lhs, sobol or morris");
            return;
        }
        if (!samplesAt_)
            return Fail(table.source().begin, "design: a " + kind + " design needs samples (" +
                                                  (plan.Kind == TDesignKind::Sobol ? "base samples N" :
                                                   plan.Kind == TDesignKind::Morris ? "trajectories r" : "points") + ")");
        if (plan.Samples < kSamplesMin)
            return Fail(*samplesAt_, "samples: " + std::to_string(plan.Samples) + " is too few; a " + kind +
                                         " design needs at least " + std::to_string(kSamplesMin));
        if (levelsAt_ && plan.Kind != TDesignKind::Morris)
            return Fail(*levelsAt_, "levels: only a morris design has grid levels");
        // With p = 4 the step is 4 / 6 = 2/3, two of the grid's gaps of 1/3; with p = 5 it would
        // be 5 / 8, two and a half gaps of 1/4. The default of 4 is even, so an odd number was
        // given in the file and levelsAt_ is set.
        if (plan.Kind == TDesignKind::Morris && plan.Levels % 2 != 0)
            return Fail(*levelsAt_, "levels: " + std::to_string(plan.Levels) +
                                        " is odd; the step p / (2 (p - 1)) lands on the grid only for an even p");
        // Still empty here means the key was left out, as Analyse refuses an empty list.
        if (plan.Analyse.empty()) plan.Analyse.push_back(MetricIndex("survivors"));
    }
};

}  // namespace

std::string TomlTypeName(const toml::node& node) {
    switch (node.type()) {
        case toml::node_type::string: return "a string";
        case toml::node_type::floating_point: return "a real number";
        case toml::node_type::boolean: return "true or false";
        case toml::node_type::array: return "a list";
        case toml::node_type::table: return "a table";
        case toml::node_type::integer: return "a whole number";
        default: return "a date or time";
    }
}

std::optional<TFileProblem> ReadDesignTable(const toml::node& node, TDesignPlan& plan) {
    const auto* table = node.as_table();
    if (!table) return TFileProblem{node.source().begin, "design: wrong type; expected a table"};
    TDesignReader reader;
    reader.Read(*table, plan);
    return reader.Problem;
}

// Expects Values and Ranges as the parameter reader left them: a parameter given as { min, max }
// has a range and no values.
std::optional<TFileProblem> CheckDesign(const TExperiment& e,
                                        const std::array<toml::source_position, kParameterCount>& where,
                                        toml::source_position design) {
    auto key = [](int i) { return std::string(InfoOf(i).Key); };
    if (!e.HasDesign()) {
        for (int i = 0; i < kParameterCount; ++i)
            if (e.Ranges[i])
                return TFileProblem{where[i], key(i) + ": { min, max } is the range of a design; add a [design] "
                                              "table with kind lhs, sobol or morris, or give { first, step, last }"};
        return std::nullopt;
    }
    const std::string kind = DesignName(e.Design.Kind);
    if (e.Ranges[kSeed])
        return TFileProblem{where[kSeed], "seed: every design point runs once per seed; give one seed, a list "
                                          "or { first, last }"};
    int k = 0;
    for (int i = 0; i < kParameterCount; ++i) {
        // A single value holds the parameter fixed over the design. Seeds are exempt, since a list
        // of them repeats each point.
        if (i != kSeed && e.Values[i].size() > 1)
            return TFileProblem{where[i], key(i) + ": a " + kind + " design takes { min, max } or one value, "
                                          "not a list of values"};
        if (!e.Ranges[i]) continue;
        ++k;
        // Both ends count: 10 ... 13 has 4 positions, which takes a morris grid of 4 levels but
        // not one of 6.
        const std::int64_t positions = e.Ranges[i]->Max - e.Ranges[i]->Min + 1;
        if (e.Design.Kind == TDesignKind::Morris && e.Design.Levels > positions)
            return TFileProblem{where[i], key(i) + ": " + std::to_string(e.Design.Levels) + " levels do not fit its " +
                                          std::to_string(positions) + " positions"};
    }
    if (k == 0)
        return TFileProblem{design, "design: a " + kind + " design needs a parameter with { min, max } in [parameters]"};
    // RunCount stops at kMaxRuns + 1, so the message gives the factors of the product rather than
    // a total.
    if (e.RunCount() > kMaxRuns) {
        const std::string per = e.Design.Kind == TDesignKind::Sobol ? " x (" + std::to_string(k) + " + 2)"
                                : e.Design.Kind == TDesignKind::Morris ? " x (" + std::to_string(k) + " + 1)" : "";
        return TFileProblem{design, "more than " + std::to_string(kMaxRuns) + " runs (" + kind + ": " +
                                        std::to_string(e.Design.Samples) + per + " points x " +
                                        std::to_string(e.SeedCount()) + " seeds)"};
    }
    return std::nullopt;
}

}  // namespace orvalis::sweep
