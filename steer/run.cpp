/*
 * Drives one world frame by frame, on a steering of its own or one the caller keeps, and reports
 * to a watcher what a plan asks for. Construction, Restart and Load all end in Started or
 * BeginLoaded, which reset the counter, the log and the share history together. Each frame then
 * goes through Advance, which either computes it or, when it would repeat the last one, only
 * counts it. Anything that can make the next frame differ sets mustRun_, and a computed frame
 * clears it. Shares are kept either by the record or here, not by both.
 */
#include "steer/run.h"

#include "steer/bounds.h"

#include <algorithm>
#include <chrono>

#include "steer/restart.h"

namespace orvalis {

namespace {

// Any value other than 0 switches Move on; the other controls take the value as it is.
void SetOn(TFixedSteering& steering, TRunControl control, int value) {
    switch (control) {
        case TRunControl::ProdKost: steering.ProdKost = value; break;
        case TRunControl::FahrtKost: steering.FahrtKost = value; break;
        case TRunControl::Skalen: steering.Skalen = value; break;
        case TRunControl::Move: steering.Move = value != 0; break;
    }
}

std::string Text(std::int64_t v) { return std::to_string(v); }

}  // namespace

// The steering is chosen by testing own_, since the parameter own has already been moved from;
// own_ therefore has to be initialised before steering_. This builds the world but does not start
// it: each constructor that delegates here must go on to Begin or BeginLoaded.
TRun::TRun(std::unique_ptr<TFixedSteering> own, TSteering* steering, int markets, const TOptions& options)
    : own_(std::move(own)), steering_(own_ ? own_.get() : steering), options_(options) {
    world_.emplace(*steering_, markets);
    world_->Painting = options_.Painting;
    if (options_.KeepRecord) record_.emplace();
}

TRun::TRun(const TRunSetup& setup, const TOptions& options)
    : TRun(std::make_unique<TFixedSteering>(setup.Width, setup.Height), nullptr, setup.Markets, options) {
    // The controls are set before Begin, which logs their positions as those of the start.
    for (TRunControl c : {TRunControl::ProdKost, TRunControl::FahrtKost, TRunControl::Skalen, TRunControl::Move})
        SetOn(*own_, c, setup.Controls[c]);
    Begin(setup.Seed);
}

TRun::TRun(const TSavedState& state, std::optional<std::uint32_t> seed, const TOptions& options, std::string source)
    : TRun(std::make_unique<TFixedSteering>(state.Width, state.Height), nullptr, state.MarketCount, options) {
    own_->ProdKost = state.Controls.ProdKost;
    own_->FahrtKost = state.Controls.FahrtKost;
    own_->Skalen = state.Controls.Skalen;
    own_->Move = state.Controls.Move;
    BeginLoaded(state, seed, std::move(source));
}

// The steering stays the caller's and is held by pointer, so it must outlive the run.
TRun::TRun(TSteering& steering, int markets, std::uint32_t seed, const TOptions& options)
    : TRun(nullptr, &steering, markets, options) {
    Begin(seed);
}

// Runs before the members go, while the world and an owned steering still exist.
TRun::~TRun() { world_->FormDestroy(); }

TControlPositions TRun::Positions() const {
    return {steering_->ProdKostPosition(), steering_->FahrtKostPosition(), steering_->SkalenPosition(),
            steering_->MoveMarktChecked() ? 1 : 0};
}

void TRun::Begin(std::uint32_t seed) {
    random_ = seed;
    {
        TRandomScope random(random_);
        world_->FormCreate();
    }
    Started(seed);
}

// Frame 0 is the world as set up, and its shares are counted at once. With a record the run keeps
// no series, as Shares() then answers from the record.
void TRun::Started(std::uint32_t seed) {
    frame_.store(0, std::memory_order_relaxed);
    mustRun_ = false;
    const TControlPositions start = Positions();
    if (record_) record_->Start(*world_, seed, start);
    log_.Start(seed, world_->MarketCount(), start);
    shares_.reset();
    if (options_.KeepShares && !record_) {
        shares_.emplace(world_->MarktList.size());
        shares_->Add(*world_);
    }
}

void TRun::BeginLoaded(const TSavedState& state, std::optional<std::uint32_t> seed, std::string source) {
    {
        TRandomScope random(random_);
        RestoreState(state, *world_);
    }
    // Set after the scope has ended, so the state's seed stands whatever restoring did to the
    // random source.
    random_ = state.RandSeed;
    // States are written with painting on request, so the run's own option is put back after
    // restoring.
    world_->Painting = options_.Painting;
    frame_.store(state.Frame, std::memory_order_relaxed);
    mustRun_ = false;
    const TControlPositions start = Positions();
    const std::string* history = state.HasHistory ? &state.History : nullptr;
    if (record_) record_->StartLoaded(*world_, source, state.Frame, start, history);
    log_.StartLoaded(std::move(source), state.Frame, int(world_->MarktList.size()), start);
    shares_.reset();
    // A series is continued only from a saved history; without one the earlier frames are unknown
    // and Shares() gives null.
    if (options_.KeepShares && !record_ && history) {
        shares_.emplace(world_->MarktList.size());
        shares_->GoOnFrom(*history);
    }
    // A new seed can change what comes next, so the next frame must be computed and not taken for
    // a repeat.
    if (seed) {
        random_ = *seed;
        mustRun_ = true;
    }
}

// Gives the first problem found as text, or an empty string when the plan can run.
std::string TRun::CheckPlan(const TRunPlan& plan, std::int64_t start) {
    if (std::string why = CountProblem("--frames", plan.Frames, kFramesBound); !why.empty()) return why;
    if (std::string why = FramesAfterProblem("--frames", "the state's", start, plan.Frames); !why.empty())
        return why;
    if (std::string why = CountProblem("--every", plan.Every, kEveryBound); !why.empty()) return why;
    // 0: no pictures.
    if (plan.GifEvery != 0)
        if (std::string why = CountProblem("--gif-every", plan.GifEvery, kEveryBound); !why.empty()) return why;
    // Frame start itself is already done, so a change has to come after it: from start 100 with 50
    // frames, 101 to 150 are allowed and 100 is refused.
    const std::int64_t last = start + plan.Frames;
    for (const TRunChange& c : plan.Changes) {
        if (c.Frame > start && c.Frame <= last) continue;
        if (plan.Frames == 0)
            return "--change: frame " + Text(c.Frame) + " with --frames 0; with no frames to run " +
                   "there is no frame to change";
        return "--change: frame " + Text(c.Frame) + " is outside the loaded run; allowed: a frame from " +
               Text(start + 1) + " to " + Text(last) + " (the state is at frame " + Text(start) + ")";
    }
    return {};
}

// A steering owned by the caller is not touched here; the caller moves it and the change is only
// noted. Frame() is the last finished frame, so a change meant for frame 80 is noted at 79.
void TRun::Set(TRunControl control, int value) {
    if (own_) SetOn(*own_, control, value);
    if (record_)
        record_->Change(Frame(), control, value);
    else
        log_.Change(Frame(), control, value);
    mustRun_ = true;
}

void TRun::Restart(std::uint32_t seed, int markets) {
    random_ = seed;
    {
        TRandomScope random(random_);
        RebuildWorld(*world_, markets);
    }
    Started(seed);
}

// A state of another picture size is refused before anything has changed. With the caller's
// steering the saved controls are not applied, and the positions logged are those it has.
bool TRun::Load(const TSavedState& state, std::string source) {
    const TImage& picture = steering_->ImagePaint();
    if (state.Width != picture.Width || state.Height != picture.Height) return false;
    if (own_) {
        own_->ProdKost = state.Controls.ProdKost;
        own_->FahrtKost = state.Controls.FahrtKost;
        own_->Skalen = state.Controls.Skalen;
        own_->Move = state.Controls.Move;
    }
    world_->SetMarketCount(state.MarketCount);
    BeginLoaded(state, std::nullopt, std::move(source));
    return true;
}

void TRun::AfterFrame() {
    const std::int64_t frame = frame_.load(std::memory_order_relaxed) + 1;
    // Relaxed order makes only the number itself readable from another thread; it says nothing
    // about the state of the world.
    frame_.store(frame, std::memory_order_relaxed);
    mustRun_ = false;
    if (shares_) shares_->Add(*world_);
    if (record_) record_->AfterFrame(frame, *world_);
}

// The record sees the world and the transport position before the frame changes them. If the world
// reports itself paused, nothing is counted and the result is false.
bool TRun::RunFrame() {
    if (record_) record_->BeforeFrame(*world_, steering_->FahrtKostPosition());
    bool paused = true;
    {
        TRandomScope random(random_);
        world_->ApplicationEvents1Idle(paused);
    }
    if (paused) return false;
    AfterFrame();
    return true;
}

// True if the frame went through the world, false if it was only counted as a repeat.
bool TRun::Advance() {
    if (NextRepeats()) {
        frame_.store(Frame() + 1, std::memory_order_relaxed);
        if (shares_) shares_->Repeat(1);
        return false;
    }
    // A paused world (a state saved paused) counts its frames as they pass.
    if (!RunFrame()) AfterFrame();
    return true;
}

// Returns the number of frames done. goOn is asked after a frame and at most every 50 ms, so at
// least one frame passes before it can stop the run. If repeating begins after 300 of 1000 frames,
// the other 700 are added at once.
std::int64_t TRun::Step(std::int64_t frames, const std::function<bool()>& goOn) {
    using TClock = std::chrono::steady_clock;
    constexpr auto kAskEvery = std::chrono::milliseconds(50);
    auto askAt = TClock::now() + kAskEvery;
    for (std::int64_t done = 0; done < frames; ++done) {
        if (NextRepeats()) {
            // Every frame left repeats the last one.
            frame_.store(Frame() + (frames - done), std::memory_order_relaxed);
            if (shares_) shares_->Repeat(frames - done);
            return frames;
        }
        Advance();
        if (TClock::now() >= askAt) {
            if (!goOn()) return done + 1;
            askAt = TClock::now() + kAskEvery;
        }
    }
    return frames;
}

// Reports the frames first to last, both included, without running them. The world stays as it is,
// so its metrics are taken once and serve for every frame reported.
bool TRun::Repeat(std::int64_t first, std::int64_t last, const TRunPlan& plan, TRunWatcher& watcher) {
    const std::int64_t every = plan.Every;
    const TMetrics m = plan.Measured ? Metrics() : TMetrics{};
    for (std::int64_t f = FirstMultipleFrom(first, every); f <= last; f = NextMultiple(f, every, last)) {
        if (!watcher.Traced(f, *world_)) return false;
        if (plan.Measured && !watcher.Measured(f, m)) return false;
    }
    frame_.store(last, std::memory_order_relaxed);
    // Both ends count: 11 to 20 are 10 frames.
    if (shares_) shares_->Repeat(last - first + 1);
    if (plan.GifEvery > 0) {
        const std::int64_t k = plan.GifEvery;
        for (std::int64_t f = FirstMultipleFrom(first, k); f <= last; f = NextMultiple(f, k, last))
            if (!watcher.Picture(f)) return false;
    }
    return true;
}

TRunEnd TRun::Run(const TRunPlan& plan, TRunWatcher& watcher) {
    const std::int64_t first = Frame(), last = first + plan.Frames, every = plan.Every, k = plan.GifEvery;
    // The starting frame is reported before any is run, if it falls on the interval. plan.Every is
    // a divisor here and must not be 0.
    if (first % every == 0 && !watcher.Traced(first, *world_)) return TRunEnd::Failed;
    if (k > 0 && first % k == 0 && !watcher.Picture(first)) return TRunEnd::Failed;
    std::vector<TRunChange> changes = plan.Changes;
    // Stable, so changes for the same frame keep the plan's order and the last one for a control
    // wins.
    std::stable_sort(changes.begin(), changes.end(),
                     [](const TRunChange& a, const TRunChange& b) { return a.Frame < b.Frame; });
    auto next = changes.begin();
    const bool measures = plan.Measured || plan.StopSurvivors >= 0;
    for (std::int64_t frame = first + 1; frame <= last; ++frame) {
        if (!watcher.GoOn()) return TRunEnd::Interrupted;
        // Changes take effect before their frame is run. They must all lie after first, as
        // CheckPlan demands: an earlier one would never match and would hold up those behind it.
        for (; next != changes.end() && next->Frame == frame; ++next) Set(next->Control, next->Value);
        if (NextRepeats()) {
            // Every frame up to the next change repeats the one just run: what is read
            // of them is read without running them. A repeated frame cannot stop the
            // run, or the frame before would have.
            const std::int64_t to = next == changes.end() ? last : std::min(last, next->Frame - 1);
            if (!Repeat(frame, to, plan, watcher)) return TRunEnd::Failed;
            // Repeat reports multiples of every only, so a last frame between two of them, such as
            // 105 with every 10, is measured here.
            if (to == last && last % every != 0 && plan.Measured && !watcher.Measured(last, Metrics()))
                return TRunEnd::Failed;
            // The loop's increment goes on behind the repeated stretch: with the next change at 80
            // this is 79, and 80 is run with the change.
            frame = to;
            watcher.Progress(frame - first);
            continue;
        }
        Advance();
        if (frame % every == 0 && !watcher.Traced(frame, *world_)) return TRunEnd::Failed;
        bool stops = false;
        if (measures) {
            const TMetrics m = Metrics();
            stops = StopsAfter(m, plan.StopSurvivors);
            if (plan.Measured && (stops || MeasuredFrame(frame, every, last)) && !watcher.Measured(frame, m))
                return TRunEnd::Failed;
        }
        if (k > 0 && frame % k == 0 && !watcher.Picture(frame)) return TRunEnd::Failed;
        watcher.Progress(frame - first);
        // Tested last, so the stopping frame has had its trace, measurement and picture.
        if (stops) return TRunEnd::Stopped;
    }
    return TRunEnd::Done;
}

// Has the world paint first, since with painting on request the bitmap can be behind the frames.
const TBitmap& TRun::Picture() {
    world_->PaintPicture();
    return steering_->ImagePaint().Picture();
}

std::string TRun::StateBytes(std::string_view version) {
    // Saved running, its frames painting on request, as every front end saves it: a
    // window that loads the state paints every frame again, and either goes on
    // exactly. A pause is the window's own.
    const std::uint8_t paused = world_->Paused;
    const TPainting painting = world_->Painting;
    world_->Paused = 0;
    world_->Painting = TPainting::OnRequest;
    std::string bytes;
    {
        TRandomScope random(random_);
        bytes = SaveState(*world_, ControlsOf(*steering_), Frame(), version, mustRun_, Shares());
    }
    // Both are put back after writing, so saving does not alter how the run goes on.
    world_->Paused = paused;
    world_->Painting = painting;
    return bytes;
}

// Null when no shares are kept. The series belongs to the run, and a restart or load discards it,
// so the pointer must not be held across them.
const TShareSeries* TRun::Shares() const {
    if (record_) return record_->Shares();
    return shares_ ? &*shares_ : nullptr;
}

}  // namespace orvalis
