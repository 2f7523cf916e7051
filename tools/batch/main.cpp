// orvalis-batch: runs the world without a window and writes what it did.
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "tools/batch/run.h"
#include "tools/common/startup.h"

int main(int argc, char** argv) {
    using namespace orvalis::batch;
    orvalis::tools::StartTool();
    TRunIo io;
    // A string_view need not end in a zero byte, so its length is passed along.
    io.Error = [](std::string_view line) {
        std::fwrite(line.data(), 1, line.size(), stderr);
        std::fputc('\n', stderr);
    };
    io.Progress = [](std::string_view text) {
        std::fwrite(text.data(), 1, text.size(), stderr);
        std::fflush(stderr);
    };
    // Asks about standard error because the progress text goes there; standard output may be
    // redirected separately.
    io.ProgressIsTerminal = ::isatty(STDERR_FILENO) == 1;
    // Starts at argv + 1 to leave out the program's name.
    return BatchMain(std::vector<std::string>(argv + 1, argv + argc), io);
}
