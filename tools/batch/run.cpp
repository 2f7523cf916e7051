#include "tools/batch/run.h"

#include <algorithm>
#include <cstdlib>
#include <limits>
#include <memory>
#include <optional>
#include <unistd.h>

#include "platform/arithmetic.h"
#include "platform/rtl.h"
#include "steer/metrics.h"
#include "steer/run.h"
#include "steer/state.h"
#include "steer/world.h"
#include "steer/outputs/cells_writer.h"
#include "tools/batch/environment.h"
#include "steer/outputs/gif_output.h"
#include "steer/outputs/metrics_writer.h"
#include "files/png_writer.h"
#include "steer/outputs/state_input.h"
#include "steer/outputs/svg_chart.h"
#include "steer/outputs/trace_writer.h"
#include "steer/settings.h"
#include "files/message.h"
#include "files/output_set.h"
#include "tools/common/version.h"

#ifndef ORVALIS_VERSION
#define ORVALIS_VERSION "unknown"
#endif

namespace orvalis::batch {

namespace {

void WriteLine(const TRunIo& io, std::string_view text) {
    io.Error(std::string("orvalis-batch: ") + std::string(text));
}

TRunControl ControlOf(TChange::TControl c) {
    switch (c) {
        case TChange::TControl::ProdKost: return TRunControl::ProdKost;
        case TChange::TControl::FahrtKost: return TRunControl::FahrtKost;
        case TChange::TControl::Skalen: return TRunControl::Skalen;
        case TChange::TControl::Move: break;
    }
    return TRunControl::Move;
}

TRunPlan PlanOf(const TOptions& o) {
    TRunPlan plan;
    plan.Frames = o.Frames;
    plan.Every = o.Every;
    plan.GifEvery = o.Gif ? o.GifEvery : 0;
    plan.Measured = o.Metrics.has_value();
    plan.StopSurvivors = o.StopSurvivors;
    for (const TChange& c : o.Changes) plan.Changes.push_back({c.Frame, ControlOf(c.Control), c.Value});
    return plan;
}

// One run: its outputs opened, the run set up, its frames run and the outputs
// written. Every step that fails has said why.
class TBatchRun : private TRunWatcher {
public:
    // start: the state the run goes on from, or none for a run from the setup.
    TBatchRun(const TOptions& o, const TRunIo& io, const TSavedState* start)
        : o_(o), io_(io), start_(start), first_(start ? start->Frame : 0), last_(first_ + o.Frames) {}
    int Run();

private:
    int OpenOutputs();
    void SetUp();
    void SetUpShares();
    bool Traced(std::int64_t frame, const TWorld& world) override;
    bool Measured(std::int64_t frame, const TMetrics& m) override;
    bool Picture(std::int64_t frame) override;
    void Progress(std::int64_t frames) override { progress_->Update(frames); }
    bool WriteEndOutputs();
    bool FinishOutputs();
    // An error, on a line of its own; false.
    bool Report(std::string_view text);

    const TOptions& o_;
    const TRunIo& io_;
    const TSavedState* start_;
    // The frame the run starts after (0: the setup), and its last frame.
    const std::int64_t first_, last_;
    std::optional<TRun> run_;
    files::TOutputSet outputs_;
    files::TOutput* trace_ = nullptr;
    files::TOutput* cells_ = nullptr;
    files::TOutput* png_ = nullptr;
    files::TOutput* plot_ = nullptr;
    files::TOutput* metrics_ = nullptr;
    files::TOutput* gif_ = nullptr;
    files::TOutput* save_ = nullptr;
    std::optional<TGifOutput> gifOutput_;
    std::optional<TTraceWriter> traceWriter_;
    std::optional<TMetricsWriter> metricsWriter_;
    std::optional<TShareHistory> history_;
    std::optional<TProgress> progress_;
};

// Every output is opened before the run, so that one that cannot be written is
// found at once and nothing is written.
int TBatchRun::OpenOutputs() {
    auto add = [&](const char* option, const std::optional<std::string>& path) {
        return path ? &outputs_.Add(option, *path) : nullptr;
    };
    trace_ = add("--trace", o_.Trace);
    cells_ = add("--cells", o_.Cells);
    png_ = add("--png", o_.Png);
    plot_ = add("--plot", o_.Plot);
    metrics_ = add("--metrics", o_.Metrics);
    gif_ = add("--gif", o_.Gif);
    save_ = add("--save-state", o_.SaveState);
    // The state the run goes on from is read whole before, but no output may replace it.
    if (o_.LoadState) outputs_.AddInput("--load-state", *o_.LoadState);
    const int status = outputs_.Open();
    if (status != kExitDone) Report(outputs_.Error());
    return status;
}

// The run from the setup, or from the saved state with its controls as saved except
// those the command line gives, which are set before its first frame, and its random
// source replaced by --seed. Nothing looks at the picture before the run's end, and
// where no output reads it, nothing ever does.
void TBatchRun::SetUp() {
    TRun::TOptions options;
    options.Painting = TPainting::OnRequest;
    options.KeepShares = save_ != nullptr;
    if (start_) {
        const std::optional<std::uint32_t> seed = o_.WasGiven("--seed") ? std::optional(o_.Seed) : std::nullopt;
        run_.emplace(*start_, seed, options, *o_.LoadState);
        if (o_.WasGiven("--prod-kost")) run_->Set(TRunControl::ProdKost, o_.ProdKost);
        if (o_.WasGiven("--fahrt-kost")) run_->Set(TRunControl::FahrtKost, o_.FahrtKost);
        if (o_.WasGiven("--skalen")) run_->Set(TRunControl::Skalen, o_.Skalen);
        if (o_.WasGiven("--move")) run_->Set(TRunControl::Move, o_.Move ? 1 : 0);
    } else {
        TRunSetup setup;
        setup.Width = o_.Width;
        setup.Height = o_.Height;
        setup.Markets = o_.Markets;
        setup.Seed = o_.Seed;
        setup.Controls = {o_.ProdKost, o_.FahrtKost, o_.Skalen, o_.Move ? 1 : 0};
        run_.emplace(setup, options);
    }
    if (trace_) traceWriter_.emplace(*trace_);
    SetUpShares();
    if (metrics_) metricsWriter_.emplace(*metrics_);
    if (gif_) gifOutput_.emplace(*gif_, o_.GifDelay);
}

// The chart. A state that carries the shares of the frames before it gives the chart
// of the whole run, as one run draws it.
void TBatchRun::SetUpShares() {
    if (!plot_) return;
    const TWorld& world = run_->World();
    const bool past = !start_ || start_->HasHistory;
    const std::int64_t every = o_.Every, lastTraced = last_ / every * every;
    history_.emplace(world, past ? lastTraced : std::max(first_, lastTraced));
    if (!start_ || !start_->HasHistory) return;
    // The frames before the state's; its own is recorded as the run starts.
    TShareSeries::Read(start_->History, world.MarktList.size(), first_ + 1, std::int32_t(world.Cells().All().size()),
                       [&](std::int64_t from, std::int64_t to, const std::vector<std::int32_t>& counts) {
                           to = std::min(to, first_ - 1);
                           for (std::int64_t f = FirstMultipleFrom(from, every); f <= to;
                                f = NextMultiple(f, every, to))
                               history_->Record(f, counts);
                       });
}

bool TBatchRun::Picture(std::int64_t frame) {
    return gifOutput_->Add(frame, run_->World(), run_->Steering().ImagePaint()) || Report(gifOutput_->Error());
}

bool TBatchRun::Traced(std::int64_t frame, const TWorld& world) {
    if (history_) history_->Record(frame, world);
    return !traceWriter_ || traceWriter_->WriteFrame(frame, world) || Report(trace_->Error());
}

bool TBatchRun::Measured(std::int64_t frame, const TMetrics& m) {
    return metricsWriter_->WriteFrame(frame, m) || Report(metrics_->Error());
}

bool TBatchRun::WriteEndOutputs() {
    TWorld& world = run_->World();
    if (cells_ && !cells_->Write(CellsText(world))) return Report(cells_->Error());
    // The GIF first: where it and the PNG both fail, its error is the one reported.
    if (gifOutput_ && !gifOutput_->Finish(run_->Frame(), world, run_->Steering().ImagePaint()))
        return Report(gifOutput_->Error());
    if (png_) {
        std::string error;
        const std::string bytes = files::EncodePng(run_->Picture(), error);
        if (bytes.empty()) return Report("cannot write " + files::Quoted(png_->Path()) + ": " + error);
        if (!png_->Write(bytes)) return Report(png_->Error());
    }
    if (plot_ && !plot_->Write(ShareChartSvg(*history_))) return Report(plot_->Error());
    if (save_ && !save_->Write(run_->StateBytes(ORVALIS_VERSION))) return Report(save_->Error());
    return true;
}

// Every file takes its name only once all are written.
bool TBatchRun::FinishOutputs() {
    if (traceWriter_ && !traceWriter_->Flush()) return Report(trace_->Error());
    if (metricsWriter_ && !metricsWriter_->Flush()) return Report(metrics_->Error());
    return outputs_.Commit() || Report(outputs_.Error());
}

bool TBatchRun::Report(std::string_view text) {
    if (progress_) progress_->EndLine();
    WriteLine(io_, text);
    return false;
}

int TBatchRun::Run() {
    if (const int status = OpenOutputs(); status != kExitDone) return status;
    SetUp();
    progress_.emplace(o_.Frames, io_.ProgressIsTerminal, io_.Clock, io_.Progress);
    const TRunEnd end = run_->Run(PlanOf(o_), *this);
    if (end == TRunEnd::Failed) return kExitOutputFailed;
    progress_->Finish(run_->Frame() - first_);
    if (!WriteEndOutputs()) return kExitOutputFailed;
    run_.reset();
    return FinishOutputs() ? kExitDone : kExitOutputFailed;
}

}  // namespace

// The frames of a loaded run are those of the whole run: every change falls after
// the state's frame and within the frames still to run.
std::string CheckLoadedRun(const TOptions& o, std::int64_t startFrame) { return TRun::CheckPlan(PlanOf(o), startFrame); }

int Run(const TOptions& o, const TRunIo& io) {
    if (!o.LoadState) return TBatchRun(o, io, nullptr).Run();
    TSavedState start;
    std::string error = LoadStateFile("--load-state", *o.LoadState, start);
    if (error.empty()) error = CheckLoadedRun(o, start.Frame);
    if (!error.empty()) {
        WriteLine(io, error);
        return kExitBadCommandLine;
    }
    if (const std::string notice = ArithmeticNotice(start); !notice.empty())
        WriteLine(io, "--load-state " + files::Quoted(*o.LoadState) + ": " + notice);
    return TBatchRun(o, io, &start).Run();
}

namespace {

// --help and --version: the text on standard output, a failed write reported.
int Answer(const std::string& text, const TRunIo& io) {
    files::TOutputSet outputs;
    files::TOutput& out = outputs.Add("standard output", "-");
    if (outputs.Open() == kExitDone && out.Write(text) && outputs.Commit()) return kExitDone;
    WriteLine(io, out.Error().empty() ? outputs.Error() : out.Error());
    return kExitOutputFailed;
}

}  // namespace

int BatchMain(const std::vector<std::string>& args, const TRunIo& io) {
    const TParsed parsed = ParseOptions(args);
    if (!parsed.Error.empty()) {
        WriteLine(io, parsed.Error);
        return kExitBadCommandLine;
    }
    if (parsed.Options.Help) return Answer(UsageText(), io);
    if (parsed.Options.Version) return Answer(tools::VersionText("orvalis-batch"), io);
    if (parsed.Options.Arithmetic) {
        const int status = Answer(ArithmeticReport(), io);
        return status == kExitDone && !IsReferenceArithmetic() ? files::kExitOtherArithmetic : status;
    }
    for (const std::string& warning : EnvironmentWarnings([](const char* name) { return std::getenv(name); }))
        WriteLine(io, warning);
    return Run(parsed.Options, io);
}

}  // namespace orvalis::batch
