// A saved state named on a tool's command line, read and checked.
#pragma once

#include <string>
#include <string_view>

#include "steer/state.h"

namespace orvalis {

// The largest state file a tool reads: well above that of the largest world.
inline constexpr std::size_t kMaxStateFileBytes = std::size_t(256) << 20;

// Reads the state at path ("-": standard input) for option; empty if it is good,
// otherwise one line naming the option and the file and saying what is wrong.
std::string LoadStateFile(std::string_view option, const std::string& path, TSavedState& state);

// The program's version, as the tools write it into a state.
const char* ProgramVersion();

}  // namespace orvalis
