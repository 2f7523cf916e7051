/*
 * Collects the metrics rows as CSV text in memory and passes them to a sink in large chunks. A
 * failed write makes every later WriteFrame return false, so the caller must end with Flush and
 * check its result.
 */
#include "tools/batch/metrics_writer.h"

#include <charconv>

#include "tools/batch/trace_writer.h"

namespace orvalis::batch {

namespace {

constexpr std::size_t kFlushAt = 1 << 16;

}  // namespace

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

TMetricsWriter::TMetricsWriter(tools::TSink& sink) : sink_(sink) {
    // The header waits in the buffer, so Flush writes it even when no row follows.
    buffer_ = std::string("frame,") + kMetricsColumns + "\n";
}

bool TMetricsWriter::WriteFrame(std::int64_t frame, const TMetrics& m) {
    if (!ok_) return false;
    buffer_ += std::to_string(frame);
    buffer_ += ',';
    AppendMetrics(buffer_, m);
    buffer_ += '\n';
    if (buffer_.size() >= kFlushAt) {
        ok_ = sink_.Write(buffer_);
        buffer_.clear();
    }
    return ok_;
}

bool TMetricsWriter::Flush() {
    if (ok_ && !buffer_.empty()) ok_ = sink_.Write(buffer_);
    buffer_.clear();
    return ok_;
}

}  // namespace orvalis::batch
