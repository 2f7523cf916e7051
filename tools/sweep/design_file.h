// The [design] table of an experiment file, and the checks of a design against the
// experiment's parameters.
#pragma once

#include <toml++/toml.h>

#include <array>
#include <optional>
#include <string>

#include "tools/sweep/experiment.h"

namespace orvalis::sweep {

struct TFileProblem {
    toml::source_position At;
    std::string What;
};

// What a value is, in words: "a string", "a list", ...
std::string TomlTypeName(const toml::node& node);

// Reads the table into plan; the first problem, if any.
std::optional<TFileProblem> ReadDesignTable(const toml::node& node, TDesignPlan& plan);

// Whether the parameters fit the design (or, without one, take no design ranges).
// where: each parameter's place in the file; design: the [design] table's.
std::optional<TFileProblem> CheckDesign(const TExperiment& e,
                                        const std::array<toml::source_position, kParameterCount>& where,
                                        toml::source_position design);

}  // namespace orvalis::sweep
