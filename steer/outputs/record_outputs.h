// A run the window has recorded, written as the batch tool writes it: the metrics
// as its --metrics CSV and the share chart as its --plot SVG, each file through
// the tools' safe writer.
#pragma once

#include <string>

#include "steer/metricslog.h"
#include "steer/runrecord.h"
#include "steer/outputs/svg_chart.h"

namespace orvalis {

// The CSV of --metrics for the recorded frames: with --every Every() of the log.
std::string MetricsCsv(const TMetricsLog& log);

// The share chart of the recorded cells, from frame 0 to the last recorded frame, in
// the given words. Where the record keeps every frame's shares (a world built in the
// window, or loaded from a state that carries them), it is the chart --plot draws of
// the same run, binned the same way, for any length of run; otherwise it is drawn
// from the record's own columns.
std::string RecordedShareChartSvg(const TRunRecord& record, const TWorld& world, const TChartWords& words = {});

// Writes bytes to path as the tools write an output: a regular file takes its name
// only once complete, and a file that stood there stays as it was on a failure.
// False with the reason in error.
bool WriteOutputFile(const std::string& path, const std::string& bytes, std::string& error);

}  // namespace orvalis
