/*
 * Turns metrics into CSV rows held in a row buffer, which passes them on to the sink; Flush must
 * follow the last row.
 */
#include "steer/outputs/metrics_writer.h"

#include <charconv>

#include "steer/outputs/trace_writer.h"

namespace orvalis {

// Adds neither a leading comma nor a line end, so callers can put fields before it.
void AppendMetrics(std::string& out, const TMetrics& m) {
    out += std::to_string(m.Survivors);
    out += ',';
    out += std::to_string(m.TopMarket);
    out += ',';
    out += FormatReal(m.TopShare);
    out += ',';
    out += FormatReal(m.Hhi);
    out += ',';
    out += FormatReal(m.MeanPrice);
}

TMetricsWriter::TMetricsWriter(files::TSink& sink) : rows_(sink, std::string("frame,") + kMetricsColumns + "\n") {}

bool TMetricsWriter::WriteFrame(std::int64_t frame, const TMetrics& m) {
    // After a failure no more text piles up.
    if (!rows_.Ok()) return false;
    std::string& out = rows_.Text();
    out += std::to_string(frame);
    out += ',';
    AppendMetrics(out, m);
    out += '\n';
    return rows_.RowDone();
}

bool TMetricsWriter::Flush() { return rows_.Flush(); }

}  // namespace orvalis
