/*
 * Turns the markets' state into CSV lines, one per market and frame, gathered in a buffer that
 * begins with the header line. WriteFrame passes the buffer to the sink once it holds 64 KiB;
 * anything less waits for a later frame or a call of Flush. A failed write is remembered in ok_,
 * and later calls return false.
 */
#include "tools/batch/trace_writer.h"

#include <charconv>

namespace orvalis::batch {

namespace {

constexpr std::size_t kFlushAt = 1 << 16;

void AppendReal(std::string& out, double value) {
    char buf[32];
    // Without a format or precision to_chars gives the shortest text that reads back as the same
    // double.
    const auto r = std::to_chars(buf, buf + sizeof buf, value);
    out.append(buf, r.ptr);
}

void AppendInt(std::string& out, std::int64_t value) {
    char buf[24];
    const auto r = std::to_chars(buf, buf + sizeof buf, value);
    out.append(buf, r.ptr);
}

}  // namespace

std::string FormatReal(double value) {
    std::string s;
    AppendReal(s, value);
    return s;
}

TTraceWriter::TTraceWriter(tools::TSink& sink) : sink_(sink) {
    buffer_ = "frame,market,x,y,step_x,step_y,customers,price\n";
}

bool TTraceWriter::WriteFrame(std::int64_t frame, const TWorld& world) {
    if (!ok_) return false;
    for (const auto& m : world.MarktList) {
        AppendInt(buffer_, frame);
        buffer_ += ',';
        AppendInt(buffer_, m->Number());
        buffer_ += ',';
        AppendInt(buffer_, m->PositionX());
        buffer_ += ',';
        AppendInt(buffer_, m->PositionY());
        buffer_ += ',';
        AppendReal(buffer_, m->StepX());
        buffer_ += ',';
        AppendReal(buffer_, m->StepY());
        buffer_ += ',';
        AppendInt(buffer_, m->Customers);
        buffer_ += ',';
        AppendReal(buffer_, m->Price);
        buffer_ += '\n';
    }
    return buffer_.size() < kFlushAt || Flush();
}

bool TTraceWriter::Flush() {
    if (ok_ && !buffer_.empty()) ok_ = sink_.Write(buffer_);
    // Cleared after a failure too, as the bytes won't be tried again.
    buffer_.clear();
    return ok_;
}

}  // namespace orvalis::batch
