// A run: a world and its random source, from a setup or a saved state, driven frame
// by frame. Every front end (the window, orvalis-batch, orvalis-sweep, Python) sets
// up and steps its world through a run and reads from it what it shows or writes.
//
// The rules a run keeps, once for all of them:
// - The random state is the run's. Its world draws from it, and from nothing else,
//   whichever thread steps it and whatever other runs that thread steps in between.
// - A setup builds the world from a seed; a saved state goes on exactly, and a seed
//   given over it replaces the saved random state (a fork: the same past, another
//   future).
// - A control set between frames acts on the next frame, whatever it was before.
// - A frame may be skipped, counted as a repeat of the last one, only where the last
//   frame left the world exactly as the one before it did and since then no control
//   was set and the random state was not replaced: the next frame then repeats it.
//   The same holds for every frame after it until something is set.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/rtl.h"
#include "steer/metrics.h"
#include "steer/runlog.h"
#include "steer/runrecord.h"
#include "steer/settings.h"
#include "steer/share_series.h"
#include "steer/state.h"
#include "steer/steering.h"
#include "steer/world.h"

namespace orvalis {

// What a world is set up with: the picture's size, the number of markets, the random
// source's start state and the controls' first positions.
struct TRunSetup {
    int Width = kPictureWidth;
    int Height = kPictureHeight;
    int Markets = kDefaultMarketCount;
    std::uint32_t Seed = kRandSeedStart;
    TControlPositions Controls;
};

// A control set to Value before frame Frame runs.
struct TRunChange {
    std::int64_t Frame = 0;
    TRunControl Control = TRunControl::ProdKost;
    int Value = 0;
};

// The frames a whole run goes through after its start and what is read of them.
struct TRunPlan {
    std::int64_t Frames = 0;
    // Traced every Every-th frame (counted from frame 0 of the whole run, the run's
    // start included) and measured there, at the last frame and at the one it stops
    // after.
    std::int64_t Every = 1;
    // Pictures every GifEvery-th frame, by the same count (0: none).
    std::int64_t GifEvery = 0;
    // Whether the metrics are read at the measured frames.
    bool Measured = false;
    // The run stops after the first frame with at most this many markets that serve
    // cells (negative: never).
    std::int64_t StopSurvivors = -1;
    // In the order of their frames; those of one frame in the order given.
    std::vector<TRunChange> Changes;
};

// What a front end reads of a whole run as it goes. A false return stops the run
// (its output failed and said so).
class TRunWatcher {
public:
    virtual ~TRunWatcher() = default;
    virtual bool Traced(std::int64_t /*frame*/, const TWorld& /*world*/) { return true; }
    virtual bool Measured(std::int64_t /*frame*/, const TMetrics& /*m*/) { return true; }
    // The picture of frame is due; the run's world stands at it.
    virtual bool Picture(std::int64_t /*frame*/) { return true; }
    // frames of the plan's frames are done.
    virtual void Progress(std::int64_t /*frames*/) {}
    // Asked between frames: false ends the run where it is.
    virtual bool GoOn() { return true; }
};

enum class TRunEnd : std::uint8_t {
    Done,         // every frame of the plan
    Stopped,      // after a frame with few enough markets left
    Interrupted,  // GoOn said no
    Failed,       // a watcher failed
};

class TRun {
public:
    // Options of a run's world: the picture painted after every frame (the window)
    // or on request (everything headless); every frame's shares kept for a saved
    // state; the evaluation window's record of the frames.
    struct TOptions {
        TPainting Painting = TPainting::OnRequest;
        bool KeepShares = false;
        bool KeepRecord = false;
    };

    // A world built from setup on the run's own steering.
    explicit TRun(const TRunSetup& setup, const TOptions& options);
    // The saved world, going on exactly as the world it was saved from, its controls
    // as saved; seed, where given, replaces the saved random state. source names the
    // state in the change log (the file it came from).
    TRun(const TSavedState& state, std::optional<std::uint32_t> seed, const TOptions& options,
         std::string source = {});
    // A world on steering the caller keeps (the window's scroll bars), built from
    // seed with markets markets.
    TRun(TSteering& steering, int markets, std::uint32_t seed, const TOptions& options);
    ~TRun();
    TRun(const TRun&) = delete;
    TRun& operator=(const TRun&) = delete;

    // The checks of a plan for a run that starts at frame start: the frames within
    // kFramesMax, Every and GifEvery in range and every change within the frames to
    // run. Empty if good, otherwise one line naming the option.
    static std::string CheckPlan(const TRunPlan& plan, std::int64_t start);

    // A control set before the next frame. On the run's own steering it takes the
    // value; on a steering the caller keeps, it has it already. Logged either way.
    void Set(TRunControl control, int value);
    // Builds the world afresh from seed with markets markets, as the setup does.
    void Restart(std::uint32_t seed, int markets);
    // Goes on from a saved state, its controls (on a steering the caller keeps, set
    // by the caller before) and its frame; false where the picture's size differs.
    bool Load(const TSavedState& state, std::string source);

    // The next frame: run, or counted where it repeats the last one. True where it ran.
    bool Advance();
    // The next frame, run whatever it repeats; false where the world is paused
    // (no frame ran).
    bool RunFrame();
    // Whether the next frame would repeat the last one (see the rules above).
    bool NextRepeats() const { return !mustRun_ && world_->FrameRepeated(); }
    // Up to frames frames; goOn is asked now and then whether to go on, and false
    // stops after the frame just finished. The frames done.
    std::int64_t Step(std::int64_t frames, const std::function<bool()>& goOn);
    // The plan's frames after the current one, read by watcher.
    TRunEnd Run(const TRunPlan& plan, TRunWatcher& watcher);

    TWorld& World() { return *world_; }
    const TWorld& World() const { return *world_; }
    TSteering& Steering() { return *steering_; }
    // The run's own steering; null for one the caller keeps.
    const TFixedSteering* FixedSteering() const { return own_.get(); }
    // Frames since the world was built (a loaded world's count goes on); read
    // without a lock, so that another thread may follow a long Step.
    std::int64_t Frame() const { return frame_.load(std::memory_order_relaxed); }
    std::uint32_t RandomState() const { return random_; }
    TMetrics Metrics() const { return Measure(*world_); }
    // The picture after the last frame, painted where it is behind.
    const TBitmap& Picture();
    // The world as the bytes of a state file that version of the program writes.
    std::string StateBytes(std::string_view version);
    // Every frame's shares since the setup, where kept and known.
    const TShareSeries* Shares() const;
    // The start and the changes, and from them the batch command of the run so far.
    const TRunLog& Log() const { return record_ ? record_->Log() : log_; }
    std::string BatchCommand() const { return Log().BatchCommand(Frame()); }
    // The evaluation window's record; null unless kept.
    const TRunRecord* Record() const { return record_ ? &*record_ : nullptr; }

private:
    TRun(std::unique_ptr<TFixedSteering> own, TSteering* steering, int markets, const TOptions& options);
    TControlPositions Positions() const;
    // The world built from seed, and what starts with it.
    void Begin(std::uint32_t seed);
    void Started(std::uint32_t seed);
    void BeginLoaded(const TSavedState& state, std::optional<std::uint32_t> seed, std::string source);
    void AfterFrame();
    // The frames from first to last, which repeat the last one run.
    bool Repeat(std::int64_t first, std::int64_t last, const TRunPlan& plan, TRunWatcher& watcher);

    std::unique_ptr<TFixedSteering> own_;
    TSteering* steering_;
    TOptions options_;
    std::optional<TWorld> world_;
    std::uint32_t random_ = kRandSeedStart;
    std::atomic<std::int64_t> frame_{0};
    // A control was set or the random state replaced since the last frame.
    bool mustRun_ = false;
    std::optional<TShareSeries> shares_;
    TRunLog log_;
    std::optional<TRunRecord> record_;
};

}  // namespace orvalis
