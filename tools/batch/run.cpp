#include "tools/batch/run.h"

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <optional>
#include <unistd.h>

#include "platform/rtl.h"
#include "steer/metrics.h"
#include "steer/world.h"
#include "tools/batch/cells_writer.h"
#include "tools/batch/environment.h"
#include "tools/batch/metrics_writer.h"
#include "tools/batch/png_writer.h"
#include "tools/batch/svg_chart.h"
#include "tools/batch/trace_writer.h"
#include "tools/common/frames.h"
#include "tools/common/message.h"
#include "tools/common/output_set.h"

#ifndef ORVALIS_VERSION
#define ORVALIS_VERSION "unknown"
#endif

namespace orvalis::batch {

namespace {

// Sets a control the way a user moves it between two frames.
void Apply(const TChange& change, TFixedSteering& steering) {
    switch (change.Control) {
        case TChange::TControl::ProdKost: steering.ProdKost = change.Value; break;
        case TChange::TControl::FahrtKost: steering.FahrtKost = change.Value; break;
        case TChange::TControl::Skalen: steering.Skalen = change.Value; break;
        case TChange::TControl::Move: steering.Move = change.Value != 0; break;
    }
}

void WriteLine(const TRunIo& io, std::string_view text) {
    io.Error(std::string("orvalis-batch: ") + std::string(text));
}

// The changes in the order of their frames; those of one frame in command-line order.
std::vector<TChange> ChangesInFrameOrder(const TOptions& o) {
    std::vector<TChange> changes = o.Changes;
    std::stable_sort(changes.begin(), changes.end(),
                     [](const TChange& a, const TChange& b) { return a.Frame < b.Frame; });
    return changes;
}

// One run: its outputs opened, the world set up, the frames run and the outputs
// written. Every step that fails has said why.
class TBatchRun {
public:
    TBatchRun(const TOptions& o, const TRunIo& io) : o_(o), io_(io), steering_(o.Width, o.Height) {}
    int Run();

private:
    int OpenOutputs();
    void SetUp();
    bool TraceFrame(std::int64_t frame);
    // After a frame: its metrics recorded where measured; true when the run stops there.
    bool MeasureFrame(std::int64_t frame);
    bool RunFrames();
    bool RepeatFrames(std::int64_t first, std::int64_t last);
    bool WriteEndOutputs();
    bool FinishOutputs();
    // An error, on a line of its own; false.
    bool Report(std::string_view text);

    const TOptions& o_;
    const TRunIo& io_;
    TFixedSteering steering_;
    std::optional<TWorld> world_;
    tools::TOutputSet outputs_;
    tools::TOutput* trace_ = nullptr;
    tools::TOutput* cells_ = nullptr;
    tools::TOutput* png_ = nullptr;
    tools::TOutput* plot_ = nullptr;
    tools::TOutput* metrics_ = nullptr;
    std::optional<TTraceWriter> traceWriter_;
    std::optional<TMetricsWriter> metricsWriter_;
    bool metricsFailed_ = false;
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
    const int status = outputs_.Open();
    if (status != kExitDone) Report(outputs_.Error());
    return status;
}

void TBatchRun::SetUp() {
    steering_.ProdKost = o_.ProdKost;
    steering_.FahrtKost = o_.FahrtKost;
    steering_.Skalen = o_.Skalen;
    steering_.Move = o_.Move;
    RandSeed = o_.Seed;
    world_.emplace(steering_, o_.Markets);
    // Nothing looks at the picture before the run's end.
    world_->Painting = TPainting::OnRequest;
    world_->FormCreate();
    if (trace_) traceWriter_.emplace(*trace_);
    if (plot_) history_.emplace(*world_, o_.Frames / o_.Every * o_.Every);
    if (metrics_) metricsWriter_.emplace(*metrics_);
}

bool TBatchRun::TraceFrame(std::int64_t frame) {
    if (history_) history_->Record(frame, *world_);
    return !traceWriter_ || traceWriter_->WriteFrame(frame, *world_) || Report(trace_->Error());
}

bool TBatchRun::MeasureFrame(std::int64_t frame) {
    if (!metricsWriter_ && o_.StopSurvivors < 0) return false;
    const TMetrics m = Measure(*world_);
    const bool stops = StopsAfter(m, o_.StopSurvivors);
    if (metricsWriter_ && (stops || MeasuredFrame(frame, o_.Every, o_.Frames)) &&
        !metricsWriter_->WriteFrame(frame, m))
        metricsFailed_ = !Report(metrics_->Error());
    return stops;
}

bool TBatchRun::RunFrames() {
    if (!TraceFrame(0)) return false;
    const std::vector<TChange> changes = ChangesInFrameOrder(o_);
    auto nextChange = changes.begin();
    progress_.emplace(o_.Frames, io_.ProgressIsTerminal, io_.Clock, io_.Progress);
    for (std::int64_t frame = 1; frame <= o_.Frames; ++frame) {
        const bool changeDue = nextChange != changes.end() && nextChange->Frame == frame;
        for (; nextChange != changes.end() && nextChange->Frame == frame; ++nextChange) Apply(*nextChange, steering_);
        if (!changeDue && world_->FrameRepeated()) {
            const std::int64_t last =
                nextChange == changes.end() ? o_.Frames : std::min(o_.Frames, nextChange->Frame - 1);
            if (!RepeatFrames(frame, last)) return false;
            frame = last;
            continue;
        }
        bool done = true;
        world_->ApplicationEvents1Idle(done);
        if (frame % o_.Every == 0 && !TraceFrame(frame)) return false;
        const bool stops = MeasureFrame(frame);
        if (metricsFailed_) return false;
        progress_->Update(frame);
        if (stops) {
            progress_->Finish(frame);
            return true;
        }
    }
    progress_->Finish(o_.Frames);
    return true;
}

// Every frame from first to last repeats the one just run, up to the next change:
// their rows are written without running them, since they differ only in their
// frame number. A repeated state cannot stop the run, or the frame before would have.
bool TBatchRun::RepeatFrames(std::int64_t first, std::int64_t last) {
    const std::int64_t every = o_.Every;
    for (std::int64_t f = tools::FirstMultipleFrom(first, every); f <= last; f = tools::NextMultiple(f, every, last)) {
        if (!TraceFrame(f)) return false;
        MeasureFrame(f);
        if (metricsFailed_) return false;
    }
    if (last == o_.Frames && last % every != 0) MeasureFrame(last);
    progress_->Update(last);
    return !metricsFailed_;
}

bool TBatchRun::WriteEndOutputs() {
    if (cells_ && !cells_->Write(CellsText(*world_))) return Report(cells_->Error());
    if (png_) {
        world_->PaintPicture();
        std::string error;
        const std::string bytes = EncodePng(steering_.Image.Picture(), error);
        if (bytes.empty()) return Report("cannot write " + tools::Quoted(png_->Path()) + ": " + error);
        if (!png_->Write(bytes)) return Report(png_->Error());
    }
    if (plot_ && !plot_->Write(ShareChartSvg(*history_))) return Report(plot_->Error());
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
    if (!RunFrames() || !WriteEndOutputs()) return kExitOutputFailed;
    world_->FormDestroy();
    return FinishOutputs() ? kExitDone : kExitOutputFailed;
}

}  // namespace

int Run(const TOptions& o, const TRunIo& io) { return TBatchRun(o, io).Run(); }

namespace {

// --help and --version: the text on standard output, a failed write reported.
int Answer(const std::string& text, const TRunIo& io) {
    tools::TOutputSet outputs;
    tools::TOutput& out = outputs.Add("standard output", "-");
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
    if (parsed.Options.Version) return Answer(std::string("orvalis-batch ") + ORVALIS_VERSION + "\n", io);
    for (const std::string& warning : EnvironmentWarnings([](const char* name) { return std::getenv(name); }))
        WriteLine(io, warning);
    return Run(parsed.Options, io);
}

}  // namespace orvalis::batch
