/*
 * Renders a recorded run as text and writes text to files. The CSV goes through the ordinary
 * metrics writer into a string, and the chart is rebuilt from the full share series if that is
 * kept and readable, otherwise from the record's own columns.
 */
#include "steer/outputs/record_outputs.h"

#include "steer/outputs/metrics_writer.h"
#include "steer/outputs/svg_chart.h"
#include "files/exit_status.h"
#include "files/output_set.h"

namespace orvalis {

namespace {

// Its Write cannot fail, which is why MetricsCsv ignores the writer's results.
class TStringSink final : public files::TSink {
public:
    bool Write(std::string_view bytes) override {
        Text.append(bytes);
        return true;
    }
    std::string Text;
};

}  // namespace

std::string MetricsCsv(const TMetricsLog& log) {
    TStringSink sink;
    TMetricsWriter writer(sink);
    for (const TMetricsLog::TRow& row : log.Rows()) writer.WriteFrame(row.Frame, row.Metrics);
    // Rows may still sit in the writer's buffer, so this has to come before Text is read.
    writer.Flush();
    return sink.Text;
}

namespace {

// The chart of every frame's shares, as --plot records them: frame 0 (the setup) to
// the last, each frame on its column.
std::string WholeRunChartSvg(const TShareSeries& shares, const TWorld& world, const TChartWords& words) {
    // Frames() includes frame 0: 101 frames end at frame 100.
    const std::int64_t last = shares.Frames() - 1;
    TShareHistory history(world, last);
    const std::string bytes = shares.Bytes();
    const std::string error = TShareSeries::Read(
        bytes, world.MarktList.size(), shares.Frames(), std::int32_t(world.Cells().All().size()),
        [&](std::int64_t from, std::int64_t to, const std::vector<std::int32_t>& counts) {
            // One call can cover a stretch of frames with equal counts; each is recorded singly so
            // that it lands in its own column.
            for (std::int64_t f = from; f <= to; ++f) history.Record(f, counts);
        });
    // A read error discards the partly filled history, and the empty string sends the caller to
    // the record's columns.
    return error.empty() ? ShareChartSvg(history, words) : std::string();
}

}  // namespace

std::string RecordedShareChartSvg(const TRunRecord& record, const TWorld& world, const TChartWords& words) {
    if (const TShareSeries* shares = record.Shares(); shares && shares->Kept() && shares->Frames() > 0)
        if (std::string svg = WholeRunChartSvg(*shares, world, words); !svg.empty()) return svg;
    const TMarketSeries& cells = record.Cells();
    TShareLines lines;
    for (const auto& m : world.MarktList) lines.Colors.push_back(m->FillColor());
    // The chart indexes its lines by colour, so both need one entry per recorded market; a market
    // without a colour gets black.
    lines.Colors.resize(cells.MarketCount(), clBlack);
    lines.CellCount = world.Cells().All().size();
    lines.FirstFrame = cells.FirstFrame();
    lines.LastFrame = cells.LastFrame();
    lines.Words = words;
    if (!cells.Empty())
        for (std::size_t m = 0; m < cells.MarketCount(); ++m) {
            auto& line = lines.Lines.emplace_back();
            for (const TMarketSeries::TPoint& p : cells.Line(m)) line.push_back({p.Frame, std::int32_t(p.Value)});
        }
    return ShareChartSvg(lines);
}

bool WriteOutputFile(const std::string& path, const std::string& bytes, std::string& error) {
    // "-" would be standard output to the writer.
    if (path == "-" || path.empty()) {
        error = "no file name";
        return false;
    }
    files::TOutputSet outputs;
    files::TOutput& out = outputs.Add("file", path);
    if (outputs.Open() != files::kExitDone) {
        error = outputs.Error();
        return false;
    }
    if (!out.Write(bytes)) {
        error = out.Error();
        return false;
    }
    // An earlier return leaves the output uncommitted, so path does not get the new bytes.
    if (!outputs.Commit()) {
        error = outputs.Error();
        return false;
    }
    return true;
}

}  // namespace orvalis
