// How many cores this process may use: those its affinity mask allows, fewer where its
// control group's CPU limit gives it less time than that (a container given two CPUs
// of a machine of eight). Threads beyond this count only wait for one another.
#pragma once

#include <string>

namespace orvalis {

// Where the count is read from; a test points these at files of its own.
struct TCoreSources {
    std::string Cgroups = "/proc/self/cgroup";  // the process's control groups, one a line
    std::string Root = "/sys/fs/cgroup";        // where their hierarchies are mounted
};

// The cores of the affinity mask (the machine's where the mask cannot be read), at most
// the CPU limit of the process's control group or of any group above it, rounded up;
// at least 1. Asks the system once and keeps the answer.
int UsableCores();

// The same from the given affinity count and sources, asked anew.
int UsableCores(int affinity, const TCoreSources& sources);

}  // namespace orvalis
