// A world for the Python module: a run (steer/run.h) that owns its whole state, its
// random source included, so that worlds stepped in turns on one thread, or on any
// threads, each draw exactly what they would alone.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "steer/metrics.h"
#include "steer/run.h"
#include "steer/state.h"
#include "steer/steering.h"
#include "steer/world.h"

namespace orvalis::python {

// What a world is set up with: the picture's size, the number of markets, the
// random source's start state and the controls' first positions.
struct TWorldSetup {
    int Width = kPictureWidth;
    int Height = kPictureHeight;
    int Markets = kDefaultMarketCount;
    std::uint32_t Seed = 0;
    int ProdKost = kProdKostStart;
    int FahrtKost = kFahrtKostStart;
    int Skalen = kSkalenStart;
    bool Move = false;
};

// The controls a user moves between frames.
enum class TControl { ProdKost, FahrtKost, Skalen, Move };
TRunControl ControlOf(TControl control);

class TPythonWorld {
public:
    explicit TPythonWorld(const TWorldSetup& setup);
    // The saved world, going on exactly as the world it was saved from; seed, where
    // given, replaces the random source's state (a fork: the same past, another
    // future) and the next frame runs whatever the saved one repeated.
    TPythonWorld(const TSavedState& state, std::optional<std::uint32_t> seed);
    TPythonWorld(const TPythonWorld&) = delete;
    TPythonWorld& operator=(const TPythonWorld&) = delete;

    // Every access from more than one thread holds this lock.
    std::mutex& Mutex() { return mutex_; }

    // Runs up to frames frames; goOn is asked now and then whether to go on, and
    // false stops the run after the frame just finished. The frames run.
    std::int64_t Step(std::int64_t frames, const std::function<bool()>& goOn);
    // A control moved before the next frame, as between two frames of the window.
    void Set(TControl control, int value);

    // The frames run since setup; read without the lock, so that another thread may
    // follow a long Step.
    std::int64_t Frame() const { return run_.Frame(); }
    bool Repeated() const { return run_.World().FrameRepeated(); }
    TMetrics Metrics() const { return run_.Metrics(); }
    const TWorld& World() const { return run_.World(); }
    const TFixedSteering& Steering() const { return *run_.FixedSteering(); }
    // The picture as the window shows it after the last frame.
    const TBitmap& Picture();
    // The world as the bytes of a state file that version of the program writes.
    std::string StateBytes(std::string_view version);
    std::uint32_t RandomStateNow() const { return run_.RandomState(); }

private:
    TRun run_;
    std::mutex mutex_;
};

}  // namespace orvalis::python
