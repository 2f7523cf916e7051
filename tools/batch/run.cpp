#include "tools/batch/run.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <unistd.h>

#include "steer/world.h"
#include "tools/batch/atomic_file.h"
#include "tools/batch/cells_writer.h"
#include "tools/batch/png_writer.h"
#include "tools/batch/svg_chart.h"
#include "tools/batch/trace_writer.h"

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
// written. Every step that fails has said why; its result is then the exit status.
class TBatchRun {
public:
    TBatchRun(const TOptions& o, const TRunIo& io) : o_(o), io_(io), steering_(o.Width, o.Height) {}
    int Run();

private:
    bool OpenOutputs();
    void SetUp();
    bool TraceFrame(std::int64_t frame);
    bool RunFrames();
    bool WriteEndOutputs();
    bool FinishOutputs();
    bool Failed(const TSink& sink);

    const TOptions& o_;
    const TRunIo& io_;
    TFixedSteering steering_;
    std::optional<TWorld> world_;
    std::unique_ptr<TSink> trace_;
    std::unique_ptr<TAtomicFile> cells_, png_, plot_;
    std::optional<TTraceWriter> traceWriter_;
    std::optional<TShareHistory> history_;
};

// Every output file is opened before the run, so that one that cannot be written
// is found at once and nothing is written.
bool TBatchRun::OpenOutputs() {
    std::string error;
    auto open = [&](const std::optional<std::string>& path, std::unique_ptr<TAtomicFile>& file) {
        if (!path || !error.empty()) return;
        file = TAtomicFile::Create(*path, error);
    };
    if (o_.Trace && *o_.Trace == "-") {
        trace_ = std::make_unique<TStdout>();
    } else if (o_.Trace) {
        std::unique_ptr<TAtomicFile> file;
        open(o_.Trace, file);
        trace_ = std::move(file);
    }
    open(o_.Cells, cells_);
    open(o_.Png, png_);
    open(o_.Plot, plot_);
    if (error.empty()) return true;
    WriteLine(io_, error);
    return false;
}

void TBatchRun::SetUp() {
    steering_.ProdKost = o_.ProdKost;
    steering_.FahrtKost = o_.FahrtKost;
    steering_.Skalen = o_.Skalen;
    steering_.Move = o_.Move;
    world_.emplace(steering_, o_.Markets);
    world_->FormCreate();
    if (trace_) traceWriter_.emplace(*trace_);
    if (plot_) history_.emplace(*world_);
}

bool TBatchRun::TraceFrame(std::int64_t frame) {
    if (history_) history_->Record(frame, *world_);
    if (!traceWriter_ || traceWriter_->WriteFrame(frame, *world_)) return true;
    return Failed(*trace_);
}

bool TBatchRun::RunFrames() {
    if (!TraceFrame(0)) return false;
    const std::vector<TChange> changes = ChangesInFrameOrder(o_);
    auto nextChange = changes.begin();
    TProgress progress(o_.Frames, io_.ProgressIsTerminal, io_.Clock, io_.Progress);
    for (std::int64_t frame = 1; frame <= o_.Frames; ++frame) {
        for (; nextChange != changes.end() && nextChange->Frame == frame; ++nextChange) Apply(*nextChange, steering_);
        bool done = true;
        world_->ApplicationEvents1Idle(done);
        if (frame % o_.Every == 0 && !TraceFrame(frame)) return false;
        progress.Update(frame);
    }
    progress.Finish(o_.Frames);
    return true;
}

// Everything is written before any file takes its name.
bool TBatchRun::WriteEndOutputs() {
    if (cells_ && !cells_->Write(CellsText(*world_))) return Failed(*cells_);
    if (png_) {
        std::string error;
        const std::string bytes = EncodePng(steering_.Image.Picture(), error);
        if (bytes.empty()) {
            WriteLine(io_, "cannot write '" + png_->Path() + "': " + error);
            return false;
        }
        if (!png_->Write(bytes)) return Failed(*png_);
    }
    if (plot_ && !plot_->Write(ShareChartSvg(*history_))) return Failed(*plot_);
    return true;
}

bool TBatchRun::FinishOutputs() {
    if (traceWriter_ && !traceWriter_->Finish()) return Failed(*trace_);
    for (TAtomicFile* file : {cells_.get(), png_.get(), plot_.get()})
        if (file && !file->Finish()) return Failed(*file);
    return true;
}

bool TBatchRun::Failed(const TSink& sink) {
    WriteLine(io_, sink.Error());
    return false;
}

int TBatchRun::Run() {
    if (!OpenOutputs()) return kExitOutputFailed;
    SetUp();
    if (!RunFrames() || !WriteEndOutputs()) return kExitOutputFailed;
    world_->FormDestroy();
    return FinishOutputs() ? kExitDone : kExitOutputFailed;
}

}  // namespace

int Run(const TOptions& o, const TRunIo& io) { return TBatchRun(o, io).Run(); }

int BatchMain(const std::vector<std::string>& args, const TRunIo& io) {
    const TParsed parsed = ParseOptions(args);
    if (!parsed.Error.empty()) {
        WriteLine(io, parsed.Error);
        return kExitBadCommandLine;
    }
    TStdout out;
    if (parsed.Options.Help) return out.Write(UsageText()) ? kExitDone : kExitOutputFailed;
    if (parsed.Options.Version)
        return out.Write(std::string("orvalis-batch ") + ORVALIS_VERSION + "\n") ? kExitDone : kExitOutputFailed;
    return Run(parsed.Options, io);
}

}  // namespace orvalis::batch
