// A run the window has recorded, written as the batch tool writes it: the metrics
// as its --metrics CSV and the share chart as its --plot SVG, each file through
// the tools' safe writer.
#pragma once

#include <string>

#include "steer/metricslog.h"
#include "steer/runrecord.h"

namespace orvalis {

// The CSV of --metrics for the recorded frames: with --every Every() of the log.
std::string MetricsCsv(const TMetricsLog& log);

// The share chart of the recorded cells, from frame 0 to the last recorded frame.
std::string RecordedShareChartSvg(const TRunRecord& record, const TWorld& world);

// Writes bytes to path as the tools write an output: a regular file takes its name
// only once complete, and a file that stood there stays as it was on a failure.
// False with the reason in error.
bool WriteOutputFile(const std::string& path, const std::string& bytes, std::string& error);

}  // namespace orvalis
