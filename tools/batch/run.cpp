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

}  // namespace

int Run(const TOptions& o, const TRunIo& io) {
    // Every output file is opened before the run, so that one that cannot be
    // written is found at once and nothing is written.
    std::unique_ptr<TSink> trace;
    std::unique_ptr<TAtomicFile> cells, png, plot;
    std::string error;
    auto open = [&](const std::optional<std::string>& path, std::unique_ptr<TAtomicFile>& file) {
        if (!path || !error.empty()) return;
        file = TAtomicFile::Create(*path, error);
    };
    if (o.Trace && *o.Trace == "-") {
        trace = std::make_unique<TStdout>();
    } else if (o.Trace) {
        std::unique_ptr<TAtomicFile> file;
        open(o.Trace, file);
        trace = std::move(file);
    }
    open(o.Cells, cells);
    open(o.Png, png);
    open(o.Plot, plot);
    if (!error.empty()) {
        WriteLine(io, error);
        return kExitOutputFailed;
    }

    TFixedSteering steering(o.Width, o.Height);
    steering.ProdKost = o.ProdKost;
    steering.FahrtKost = o.FahrtKost;
    steering.Skalen = o.Skalen;
    steering.Move = o.Move;
    TWorld world(steering, o.Markets);
    // Nothing looks at the picture before the run's end.
    world.Painting = TPainting::OnRequest;
    world.FormCreate();

    std::optional<TTraceWriter> traceWriter;
    if (trace) traceWriter.emplace(*trace);
    std::optional<TShareHistory> history;
    if (plot) history.emplace(world);
    auto traceFrame = [&](std::int64_t frame) {
        if (history) history->Record(frame, world);
        return !traceWriter || traceWriter->WriteFrame(frame, world);
    };
    auto failed = [&](const TSink& sink) {
        WriteLine(io, sink.Error());
        return kExitOutputFailed;
    };

    if (!traceFrame(0)) return failed(*trace);

    std::vector<TChange> changes = o.Changes;
    std::stable_sort(changes.begin(), changes.end(),
                     [](const TChange& a, const TChange& b) { return a.Frame < b.Frame; });
    auto nextChange = changes.begin();

    TProgress progress(o.Frames, io.ProgressIsTerminal, io.Clock, io.Progress);
    for (std::int64_t frame = 1; frame <= o.Frames; ++frame) {
        const bool changeDue = nextChange != changes.end() && nextChange->Frame == frame;
        for (; nextChange != changes.end() && nextChange->Frame == frame; ++nextChange) Apply(*nextChange, steering);
        if (!changeDue && world.FrameRepeated()) {
            // Every frame up to the next change repeats the last one: only their
            // rows are written.
            const std::int64_t last = nextChange == changes.end() ? o.Frames : std::min(o.Frames, nextChange->Frame - 1);
            const std::int64_t gap = (o.Every - frame % o.Every) % o.Every;
            for (std::int64_t f = frame + gap; gap <= last - frame; f += o.Every) {
                if (!traceFrame(f)) return failed(*trace);
                if (last - f < o.Every) break;
            }
            frame = last;
            progress.Update(frame);
            continue;
        }
        bool done = true;
        world.ApplicationEvents1Idle(done);
        if (frame % o.Every == 0 && !traceFrame(frame)) return failed(*trace);
        progress.Update(frame);
    }
    progress.Finish(o.Frames);

    // Everything is written before any file takes its name.
    if (cells && !cells->Write(CellsText(world))) return failed(*cells);
    if (png) {
        world.PaintPicture();
        const std::string bytes = EncodePng(steering.Image.Picture(), error);
        if (bytes.empty()) {
            WriteLine(io, "cannot write '" + png->Path() + "': " + error);
            return kExitOutputFailed;
        }
        if (!png->Write(bytes)) return failed(*png);
    }
    if (plot && !plot->Write(ShareChartSvg(*history))) return failed(*plot);
    world.FormDestroy();

    if (traceWriter && !traceWriter->Finish()) return failed(*trace);
    for (TAtomicFile* file : {cells.get(), png.get(), plot.get()})
        if (file && !file->Finish()) return failed(*file);
    return kExitDone;
}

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
