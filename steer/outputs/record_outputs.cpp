#include "steer/outputs/record_outputs.h"

#include "steer/outputs/metrics_writer.h"
#include "steer/outputs/svg_chart.h"
#include "files/exit_status.h"
#include "files/output_set.h"

namespace orvalis {

namespace {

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
    writer.Flush();
    return sink.Text;
}

std::string RecordedShareChartSvg(const TRunRecord& record, const TWorld& world) {
    const TMarketSeries& cells = record.Cells();
    TShareLines lines;
    for (const auto& m : world.MarktList) lines.Colors.push_back(m->FillColor());
    lines.Colors.resize(cells.MarketCount(), clBlack);
    lines.CellCount = world.Cells().All().size();
    lines.FirstFrame = cells.FirstFrame();
    lines.LastFrame = cells.LastFrame();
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
    if (!outputs.Commit()) {
        error = outputs.Error();
        return false;
    }
    return true;
}

}  // namespace orvalis
