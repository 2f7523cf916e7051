// orvalis-sweep: runs an experiment over the parameters and seeds and writes the
// results table.
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "tools/common/startup.h"
#include "tools/sweep/sweep.h"
#ifdef ORVALIS_WITH_MPI
#include "tools/sweep/mpi_sweep.h"
#endif

// Ties the sweep's output hooks to the standard streams and passes the arguments to the MPI or the
// plain entry point, whose result is the exit status.
int main(int argc, char** argv) {
    using namespace orvalis::sweep;
    orvalis::tools::StartTool();
    CatchStopSignals();
    TSweepIo io;
    io.Error = [](std::string_view line) {
        std::fwrite(line.data(), 1, line.size(), stderr);
        std::fputc('\n', stderr);
    };
    io.Out = [](std::string_view text) {
        // Flushed on each call, so that a write that fails only on leaving the buffer still
        // returns false.
        return std::fwrite(text.data(), 1, text.size(), stdout) == text.size() && std::fflush(stdout) == 0;
    };
    io.Progress = [](std::string_view text) {
        std::fwrite(text.data(), 1, text.size(), stderr);
        std::fflush(stderr);
    };
    // Asked of stderr, where Progress writes; stdout may be redirected separately.
    io.Terminal = ::isatty(STDERR_FILENO) == 1;
    const std::vector<std::string> args(argv + 1, argv + argc);
#ifdef ORVALIS_WITH_MPI
    if (StartedByMpi()) return MpiSweepMain(args, io);
#endif
    return SweepMain(args, io);
}
