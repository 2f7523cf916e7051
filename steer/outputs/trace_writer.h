// The per-frame market trace: a CSV file with one row per market and traced frame.
#pragma once

#include <cstdint>
#include <string>

#include "steer/world.h"
#include "files/row_buffer.h"
#include "files/sink.h"

namespace orvalis {

// A Double in the shortest form that reads back as the same Double.
std::string FormatReal(double value);

class TTraceWriter {
public:
    explicit TTraceWriter(files::TSink& sink);
    // One row per market, in list order. False once the sink has failed.
    bool WriteFrame(std::int64_t frame, const TWorld& world);
    // Writes what is held back; false once the sink has failed.
    bool Flush();

private:
    files::TRowBuffer rows_;
};

}  // namespace orvalis
