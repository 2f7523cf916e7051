#include "tools/batch/run.h"

#include <algorithm>
#include <cstdlib>
#include <limits>
#include <memory>
#include <optional>
#include <unistd.h>

#include "platform/rtl.h"
#include "steer/metrics.h"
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
#include "tools/common/frames.h"
#include "files/message.h"
#include "files/output_set.h"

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
    // start: the state the run goes on from, or none for a run from the setup.
    TBatchRun(const TOptions& o, const TRunIo& io, const TSavedState* start)
        : o_(o),
          io_(io),
          start_(start),
          steering_(start ? start->Width : o.Width, start ? start->Height : o.Height),
          first_(start ? start->Frame : 0),
          last_(first_ + o.Frames) {}
    int Run();

private:
    int OpenOutputs();
    void SetUp();
    void SetUpFromState();
    void SetUpShares();
    bool GifAfter(std::int64_t frame);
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
    const TSavedState* start_;
    TFixedSteering steering_;
    // The frame the run starts after (0: the setup), and its last frame.
    const std::int64_t first_, last_;
    std::int64_t done_ = 0;  // the last frame run
    // The controls or the random source were set anew after loading: the first
    // frame is run, whatever the saved world repeated.
    bool resetAfterLoad_ = false;
    std::optional<TWorld> world_;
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
    bool metricsFailed_ = false;
    std::optional<TShareHistory> history_;
    // Every frame's shares from the setup on, for the saved state.
    std::optional<TShareSeries> series_;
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
    // Nothing looks at the picture before the run's end, and where no output reads
    // it, nothing ever does.
    if (start_) {
        SetUpFromState();
        world_->Painting = TPainting::OnRequest;
    } else {
        world_.emplace(steering_, o_.Markets);
        world_->Painting = TPainting::OnRequest;
        world_->FormCreate();
    }
    if (trace_) traceWriter_.emplace(*trace_);
    SetUpShares();
    if (metrics_) metricsWriter_.emplace(*metrics_);
    if (gif_) gifOutput_.emplace(*gif_, o_.GifEvery, o_.GifDelay);
}

// The saved world, its controls as saved except those the command line gives, and
// its random source replaced by --seed.
void TBatchRun::SetUpFromState() {
    steering_.ProdKost = o_.WasGiven("--prod-kost") ? o_.ProdKost : start_->Controls.ProdKost;
    steering_.FahrtKost = o_.WasGiven("--fahrt-kost") ? o_.FahrtKost : start_->Controls.FahrtKost;
    steering_.Skalen = o_.WasGiven("--skalen") ? o_.Skalen : start_->Controls.Skalen;
    steering_.Move = o_.WasGiven("--move") ? o_.Move : start_->Controls.Move;
    world_.emplace(steering_, start_->MarketCount);
    RestoreState(*start_, *world_);
    if (o_.WasGiven("--seed")) RandSeed = o_.Seed;
    for (const char* name : {"--prod-kost", "--fahrt-kost", "--skalen", "--move", "--seed"})
        resetAfterLoad_ = resetAfterLoad_ || o_.WasGiven(name);
}

// The chart and the saved share series. A state that carries the shares of the
// frames before it gives the chart of the whole run, as one run draws it.
void TBatchRun::SetUpShares() {
    const bool past = !start_ || start_->HasHistory;
    if (save_ && past) {
        series_.emplace(world_->MarktList.size());
        if (start_)
            series_->GoOnFrom(start_->History);
        else
            series_->Add(*world_);
    }
    if (!plot_) return;
    const std::int64_t every = o_.Every, lastTraced = last_ / every * every;
    history_.emplace(*world_, past ? lastTraced : std::max(first_, lastTraced));
    if (!start_ || !start_->HasHistory) return;
    // The frames before the state's; its own is recorded as the run starts.
    TShareSeries::Read(start_->History, world_->MarktList.size(), first_ + 1, std::int32_t(world_->Cells().All().size()),
                       [&](std::int64_t from, std::int64_t to, const std::vector<std::int32_t>& counts) {
                           to = std::min(to, first_ - 1);
                           for (std::int64_t f = tools::FirstMultipleFrom(from, every); f <= to;
                                f = tools::NextMultiple(f, every, to))
                               history_->Record(f, counts);
                       });
}

bool TBatchRun::GifAfter(std::int64_t frame) {
    return !gifOutput_ || gifOutput_->After(frame, frame == first_, *world_, steering_.Image) ||
           Report(gifOutput_->Error());
}

bool TBatchRun::TraceFrame(std::int64_t frame) {
    if (history_) history_->Record(frame, *world_);
    return !traceWriter_ || traceWriter_->WriteFrame(frame, *world_) || Report(trace_->Error());
}

bool TBatchRun::MeasureFrame(std::int64_t frame) {
    if (!metricsWriter_ && o_.StopSurvivors < 0) return false;
    const TMetrics m = Measure(*world_);
    const bool stops = StopsAfter(m, o_.StopSurvivors);
    if (metricsWriter_ && (stops || MeasuredFrame(frame, o_.Every, last_)) &&
        !metricsWriter_->WriteFrame(frame, m))
        metricsFailed_ = !Report(metrics_->Error());
    return stops;
}

bool TBatchRun::RunFrames() {
    done_ = first_;
    if (first_ % o_.Every == 0 && !TraceFrame(first_)) return false;
    if (!GifAfter(first_)) return false;
    const std::vector<TChange> changes = ChangesInFrameOrder(o_);
    auto nextChange = changes.begin();
    progress_.emplace(o_.Frames, io_.ProgressIsTerminal, io_.Clock, io_.Progress);
    for (std::int64_t frame = first_ + 1; frame <= last_; ++frame) {
        const bool changeDue = (nextChange != changes.end() && nextChange->Frame == frame) ||
                               (resetAfterLoad_ && frame == first_ + 1);
        for (; nextChange != changes.end() && nextChange->Frame == frame; ++nextChange) Apply(*nextChange, steering_);
        if (!changeDue && world_->FrameRepeated()) {
            const std::int64_t last =
                nextChange == changes.end() ? last_ : std::min(last_, nextChange->Frame - 1);
            if (!RepeatFrames(frame, last)) return false;
            frame = last;
            continue;
        }
        bool done = true;
        world_->ApplicationEvents1Idle(done);
        if (series_) series_->Add(*world_);
        done_ = frame;
        if (frame % o_.Every == 0 && !TraceFrame(frame)) return false;
        const bool stops = MeasureFrame(frame);
        if (metricsFailed_ || !GifAfter(frame)) return false;
        progress_->Update(frame - first_);
        if (stops) {
            progress_->Finish(frame - first_);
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
    if (last == last_ && last % every != 0) MeasureFrame(last);
    if (series_) series_->Repeat(last - first + 1);
    if (gifOutput_) {
        const std::int64_t k = o_.GifEvery;
        for (std::int64_t f = tools::FirstMultipleFrom(first, k); f <= last; f = tools::NextMultiple(f, k, last))
            if (!GifAfter(f)) return false;
    }
    done_ = last;
    progress_->Update(last - first_);
    return !metricsFailed_;
}

bool TBatchRun::WriteEndOutputs() {
    if (cells_ && !cells_->Write(CellsText(*world_))) return Report(cells_->Error());
    // The GIF first: where it and the PNG both fail, its error is the one reported.
    if (gifOutput_ && !gifOutput_->Finish(done_, *world_, steering_.Image)) return Report(gifOutput_->Error());
    if (png_) {
        world_->PaintPicture();
        std::string error;
        const std::string bytes = files::EncodePng(steering_.Image.Picture(), error);
        if (bytes.empty()) return Report("cannot write " + files::Quoted(png_->Path()) + ": " + error);
        if (!png_->Write(bytes)) return Report(png_->Error());
    }
    if (plot_ && !plot_->Write(ShareChartSvg(*history_))) return Report(plot_->Error());
    if (save_ && !save_->Write(SaveState(*world_, ControlsOf(steering_), done_, ORVALIS_VERSION, false,
                                           series_ ? &*series_ : nullptr)))
        return Report(save_->Error());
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

// The frames of a loaded run are those of the whole run: every change falls after
// the state's frame and within the frames still to run.
std::string CheckLoadedRun(const TOptions& o, std::int64_t startFrame) {
    if (o.Frames > tools::kFramesMax - startFrame)
        return "--frames: " + std::to_string(o.Frames) + " frames after the state's frame " +
               std::to_string(startFrame) + " go beyond the last frame number";
    const std::int64_t last = startFrame + o.Frames;
    for (const TChange& c : o.Changes) {
        if (c.Frame > startFrame && c.Frame <= last) continue;
        if (o.Frames == 0)
            return "--change: frame " + std::to_string(c.Frame) + " with --frames 0; with no frames to run " +
                   "there is no frame to change";
        return "--change: frame " + std::to_string(c.Frame) + " is outside the loaded run; allowed: a frame from " +
               std::to_string(startFrame + 1) + " to " + std::to_string(last) + " (the state is at frame " +
               std::to_string(startFrame) + ")";
    }
    return {};
}

int Run(const TOptions& o, const TRunIo& io) {
    if (!o.LoadState) return TBatchRun(o, io, nullptr).Run();
    TSavedState start;
    std::string error = LoadStateFile("--load-state", *o.LoadState, start);
    if (error.empty()) error = CheckLoadedRun(o, start.Frame);
    if (!error.empty()) {
        WriteLine(io, error);
        return kExitBadCommandLine;
    }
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
    if (parsed.Options.Version) return Answer(std::string("orvalis-batch ") + ORVALIS_VERSION + "\n", io);
    for (const std::string& warning : EnvironmentWarnings([](const char* name) { return std::getenv(name); }))
        WriteLine(io, warning);
    return Run(parsed.Options, io);
}

}  // namespace orvalis::batch
