/*
 * Turns a world's markets into CSV text, appending each number straight to the row buffer's
 * string, so that no field needs a string of its own. The buffer is asked for its state before a
 * frame's rows and told once after them.
 */
#include "steer/outputs/trace_writer.h"

#include <charconv>

namespace orvalis {

namespace {

// The shortest form that reads back exactly takes at most 24 characters, so the buffer suffices
// and the error code needs no test. The point does not depend on the locale: no comma gets into a
// field.
void AppendReal(std::string& out, double value) {
    char buf[32];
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

TTraceWriter::TTraceWriter(files::TSink& sink) : rows_(sink, "frame,market,x,y,step_x,step_y,customers,price\n") {}

bool TTraceWriter::WriteFrame(std::int64_t frame, const TWorld& world) {
    if (!rows_.Ok()) return false;
    std::string& out = rows_.Text();
    for (const auto& m : world.MarktList) {
        AppendInt(out, frame);
        out += ',';
        AppendInt(out, m->Number());
        out += ',';
        AppendInt(out, m->PositionX());
        out += ',';
        AppendInt(out, m->PositionY());
        out += ',';
        AppendReal(out, m->StepX());
        out += ',';
        AppendReal(out, m->StepY());
        out += ',';
        AppendInt(out, m->Customers);
        out += ',';
        AppendReal(out, m->Price);
        out += '\n';
    }
    return rows_.RowDone();
}

bool TTraceWriter::Flush() { return rows_.Flush(); }

}  // namespace orvalis
