// Checks on an experiment file before the TOML parser sees it: its size, and how
// deep its keys, tables and values nest (the parser, and the tables it builds,
// descend once per level). ParseExperiment checks the nesting first, so every
// front end that reads an experiment passes it.
#pragma once

#include <cstddef>
#include <string>

namespace orvalis::sweep {

// The most bytes an experiment file may hold, and the deepest nesting of dotted
// keys, table headers, lists and inline tables; an experiment needs two levels.
inline constexpr std::size_t kExperimentBytesMax = std::size_t(1) << 20;
inline constexpr int kNestingMax = 8;

// Empty when no key, header or value nests deeper than kNestingMax, else
// "LINE:COLUMN: problem" at the first place that does. The text is read by TOML's
// lexical rules, so that no string, however quoted, hides a key or a bracket, nor
// makes one of its characters look like one.
std::string NestingProblem(const std::string& text);

}  // namespace orvalis::sweep
