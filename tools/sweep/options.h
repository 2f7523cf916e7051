// The command line of orvalis-sweep.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace orvalis::sweep {

struct TSweepOptions {
    std::string Experiment;          // the TOML file
    std::optional<std::string> Out;  // the results table
    std::optional<std::string> Plot;
    std::optional<std::string> Analysis;  // a design's sensitivity analysis
    std::string PlotMetric = "survivors";
    bool PlotMetricGiven = false;
    int Jobs = 0;  // 0: one per core this process may use (UsableCores)
    int ReissueAfter = 60;  // seconds a run may take on an MPI worker before it is handed out again too
    bool Resume = false;
    bool AcceptArithmetic = false;  // resume a journal begun on another arithmetic
    bool DryRun = false;
    bool Help = false;
    bool Version = false;
};

struct TParsedOptions {
    TSweepOptions Options;
    std::string Error;
};

TParsedOptions ParseSweepOptions(const std::vector<std::string>& args);
std::string SweepUsage();

}  // namespace orvalis::sweep
