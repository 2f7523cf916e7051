// A world for the Python module that owns its whole state, its random source
// included. The core's random source is the calling thread's RandSeed; every call
// into the core here runs with the world's own random state swapped into the
// thread's and swaps the thread's back after, so worlds stepped in turns on one
// thread, or on any threads, each draw exactly what they would alone.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "steer/metrics.h"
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

// For the duration of its scope the calling thread's random source holds the
// world's state; at its end the world keeps what the core drew and the thread gets
// its own state back.
class TRandomScope {
public:
    explicit TRandomScope(std::uint32_t& worldState);
    ~TRandomScope();
    TRandomScope(const TRandomScope&) = delete;
    TRandomScope& operator=(const TRandomScope&) = delete;

private:
    std::uint32_t& worldState_;
    std::uint32_t threadState_;
};

class TPythonWorld {
public:
    explicit TPythonWorld(const TWorldSetup& setup);
    // The saved world, going on exactly as the world it was saved from; seed, where
    // given, replaces the random source's state (a fork: the same past, another
    // future) and the next frame runs whatever the saved one repeated.
    TPythonWorld(const TSavedState& state, std::optional<std::uint32_t> seed);
    ~TPythonWorld();
    TPythonWorld(const TPythonWorld&) = delete;
    TPythonWorld& operator=(const TPythonWorld&) = delete;

    // Every access from more than one thread holds this lock.
    std::mutex& Mutex() { return mutex_; }

    // Runs up to frames frames; goOn is asked now and then whether to go on, and
    // false stops the run after the frame just finished. The frames run.
    std::int64_t Step(std::int64_t frames, const std::function<bool()>& goOn);
    // One frame: a frame that would repeat the one before is counted, not run, as
    // the batch tool counts it. The caller holds a TRandomScope of RandomState().
    void Advance();
    std::uint32_t& RandomState() { return randomState_; }
    // A control moved before the next frame, as between two frames of the window.
    void Set(TControl control, int value);

    // The frames run since setup; read without the lock, so that another thread may
    // follow a long Step.
    std::int64_t Frame() const { return frame_.load(std::memory_order_relaxed); }
    bool Repeated() const { return world_.FrameRepeated(); }
    TMetrics Metrics() const { return Measure(world_); }
    const TWorld& World() const { return world_; }
    const TFixedSteering& Steering() const { return steering_; }
    // The picture as the window shows it after the last frame.
    const TBitmap& Picture();
    // The world as the bytes of a state file that version of the program writes.
    std::string StateBytes(std::string_view version);
    std::uint32_t RandomStateNow() const { return randomState_; }

private:
    TFixedSteering steering_;
    TWorld world_;
    std::uint32_t randomState_;
    std::atomic<std::int64_t> frame_{0};
    // A control was set since the last frame: the next frame runs even where it
    // would repeat the one before.
    bool changed_ = false;
    // Every frame's shares since the setup, where known, for the saved state.
    std::optional<TShareSeries> shares_;
    std::mutex mutex_;
};

}  // namespace orvalis::python
