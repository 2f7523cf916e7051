// The metrics of a frame as CSV fields: whole numbers in decimal, reals in the
// shortest form that reads back as the same Double, as in the trace.
#pragma once

#include <cstdint>
#include <string>

#include "steer/metrics.h"
#include "files/row_buffer.h"
#include "files/sink.h"

namespace orvalis {

// "survivors,top_market,top_share,hhi,mean_price" of m, appended to out.
void AppendMetrics(std::string& out, const TMetrics& m);

// The metrics file of a run: a header, then "frame,<metrics>" per measured frame.
class TMetricsWriter {
public:
    explicit TMetricsWriter(files::TSink& sink);
    bool WriteFrame(std::int64_t frame, const TMetrics& m);
    // Writes what is held back; false once the sink has failed.
    bool Flush();

private:
    files::TRowBuffer rows_;
};

}  // namespace orvalis
