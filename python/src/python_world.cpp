#include "python/src/python_world.h"

#include <chrono>

#include "platform/rtl.h"

namespace orvalis::python {

TRandomScope::TRandomScope(std::uint32_t& worldState) : worldState_(worldState), threadState_(RandSeed) {
    RandSeed = worldState_;
}

TRandomScope::~TRandomScope() {
    worldState_ = RandSeed;
    RandSeed = threadState_;
}

TPythonWorld::TPythonWorld(const TWorldSetup& setup)
    : steering_(setup.Width, setup.Height), world_(steering_, setup.Markets), randomState_(setup.Seed) {
    steering_.ProdKost = setup.ProdKost;
    steering_.FahrtKost = setup.FahrtKost;
    steering_.Skalen = setup.Skalen;
    steering_.Move = setup.Move;
    // Nothing looks at the picture between frames; Picture paints it on request.
    world_.Painting = TPainting::OnRequest;
    TRandomScope random(randomState_);
    world_.FormCreate();
    shares_.emplace(world_.MarktList.size());
    shares_->Add(world_);
}

TPythonWorld::TPythonWorld(const TSavedState& state, std::optional<std::uint32_t> seed)
    : steering_(state.Width, state.Height), world_(steering_, state.MarketCount), randomState_(0) {
    steering_.ProdKost = state.Controls.ProdKost;
    steering_.FahrtKost = state.Controls.FahrtKost;
    steering_.Skalen = state.Controls.Skalen;
    steering_.Move = state.Controls.Move;
    {
        TRandomScope random(randomState_);
        RestoreState(state, world_);  // the world is built to the state's sizes
    }
    world_.Painting = TPainting::OnRequest;
    frame_.store(state.Frame, std::memory_order_relaxed);
    if (state.HasHistory) {
        shares_.emplace(world_.MarktList.size());
        shares_->GoOnFrom(state.History);
    }
    if (seed) {
        randomState_ = *seed;
        changed_ = true;
    }
}

TPythonWorld::~TPythonWorld() { world_.FormDestroy(); }

void TPythonWorld::Advance() {
    if (changed_ || !world_.FrameRepeated()) {
        bool done = true;
        world_.ApplicationEvents1Idle(done);
        changed_ = false;
        if (shares_) shares_->Add(world_);
    } else if (shares_) {
        shares_->Repeat(1);
    }
    frame_.fetch_add(1, std::memory_order_relaxed);
}

std::int64_t TPythonWorld::Step(std::int64_t frames, const std::function<bool()>& goOn) {
    using TClock = std::chrono::steady_clock;
    constexpr auto kAskEvery = std::chrono::milliseconds(50);
    TRandomScope random(randomState_);
    auto askAt = TClock::now() + kAskEvery;
    for (std::int64_t done = 0; done < frames; ++done) {
        if (!changed_ && world_.FrameRepeated()) {
            // Every frame left repeats the last one.
            frame_.fetch_add(frames - done, std::memory_order_relaxed);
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

void TPythonWorld::Set(TControl control, int value) {
    switch (control) {
        case TControl::ProdKost: steering_.ProdKost = value; break;
        case TControl::FahrtKost: steering_.FahrtKost = value; break;
        case TControl::Skalen: steering_.Skalen = value; break;
        case TControl::Move: steering_.Move = value != 0; break;
    }
    changed_ = true;
}

const TBitmap& TPythonWorld::Picture() {
    world_.PaintPicture();
    return steering_.Image.Picture();
}

std::string TPythonWorld::StateBytes(std::string_view version) {
    TRandomScope random(randomState_);
    return SaveState(world_, ControlsOf(steering_), Frame(), version, changed_, shares_ ? &*shares_ : nullptr);
}

}  // namespace orvalis::python
