#include "tools/sweep/record_check.h"

#include <charconv>
#include <string_view>

namespace orvalis::sweep {

namespace {

// The frame of a row after its run's fields, -1 when the row has none.
std::int64_t FrameOf(std::string_view row) {
    std::int64_t frame = -1;
    const auto [p, ec] = std::from_chars(row.data(), row.data() + row.size(), frame);
    if (ec != std::errc() || p == row.data() + row.size() || *p != ',') return -1;
    return frame;
}

}  // namespace

bool BelongsTo(const TExperiment& e, const TRunResult& r) {
    if (r.Run < 1 || r.Run > e.RunCount() || r.Frames < 1 || r.Frames > e.Frames) return false;
    if (r.Rows.empty() || r.Rows.back() != '\n') return false;
    const std::string fields = RunFields(e.RunAt(r.Run)) + ",";
    // Rows carry the frame numbers of the whole run: a run from a saved state goes
    // on from the state's frame.
    const std::int64_t first = e.FirstFrame();
    std::int64_t last = first;
    for (std::size_t at = 0; at < r.Rows.size();) {
        const std::size_t eol = r.Rows.find('\n', at);
        const std::string_view row(r.Rows.data() + at, eol - at);
        if (row.substr(0, fields.size()) != fields) return false;
        const std::int64_t frame = FrameOf(row.substr(fields.size()));
        if (frame <= last || frame > first + r.Frames) return false;
        last = frame;
        at = eol + 1;
    }
    return last == first + r.Frames;
}

std::string CheckComplete(const TExperiment& e, const std::map<std::int64_t, TRunResult>& runs) {
    const std::int64_t total = e.RunCount();
    std::int64_t expected = 1;
    for (const auto& [run, result] : runs) {
        if (run != expected || result.Run != run) return "run " + std::to_string(expected) + " is missing";
        if (!BelongsTo(e, result)) return "the rows of run " + std::to_string(run) + " are not of this experiment";
        ++expected;
    }
    if (expected <= total) return "run " + std::to_string(expected) + " is missing";
    return {};
}

}  // namespace orvalis::sweep
