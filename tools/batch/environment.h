// The environment settings of the frame that the batch tool checks: a value the
// frame would ignore gets a warning instead of passing in silence.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace orvalis::batch {

// One line for each of ORVALIS_FRAME_PATH and ORVALIS_FRAME_THREADS that is set
// to a value the frame does not take; lookup reads a variable (nullptr: unset).
std::vector<std::string> EnvironmentWarnings(const std::function<const char*(const char*)>& lookup);

}  // namespace orvalis::batch
