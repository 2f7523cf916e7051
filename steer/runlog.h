// What the user did to a run since its world was built: the start (the random
// source's start state, the number of markets, the controls' positions) and every
// change of a control with the frame it acts on. From it comes the orvalis-batch
// command line that repeats the run.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/rtl.h"
#include "steer/settings.h"

namespace orvalis {

enum class TRunControl : std::uint8_t { ProdKost, FahrtKost, Skalen, Move };

// The controls' positions; Move is 1 while "Märkte bewegen" is ticked.
struct TControlPositions {
    int ProdKost = kProdKostStart;
    int FahrtKost = kFahrtKostStart;
    int Skalen = kSkalenStart;
    int Move = 0;

    int& operator[](TRunControl c);
    int operator[](TRunControl c) const;
    bool operator==(const TControlPositions&) const = default;
};

// A control set to Value before frame Frame (1-based) runs.
struct TLoggedChange {
    std::int64_t Frame = 0;
    TRunControl Control = TRunControl::ProdKost;
    int Value = 0;
    bool operator==(const TLoggedChange&) const = default;
};

// The name a change gives the control on the batch tool's command line.
const char* ControlOptionName(TRunControl c);

class TRunLog {
public:
    // A world built from seed with markets markets while the controls stood at start.
    void Start(std::uint32_t seed, int markets, const TControlPositions& start);
    // A world loaded from the state file at path, saved after frame frame; the
    // controls stood at start. Frame numbers go on from frame.
    void StartLoaded(std::string path, std::int64_t frame, int markets, const TControlPositions& start);
    // The control was set to value after framesRun frames: it acts on the next frame.
    // Steps of one control before the same frame come to its last value, and none
    // is kept where that is the value it had before.
    void Change(std::int64_t framesRun, TRunControl control, int value);

    std::uint32_t Seed() const { return seed_; }
    int Markets() const { return markets_; }
    const TControlPositions& StartPositions() const { return start_; }
    const std::vector<TLoggedChange>& Changes() const { return changes_; }
    // The positions in force once the logged changes are made.
    TControlPositions Current() const;

    // The start and each change on a line of their own, for people to read.
    std::vector<std::string> Lines() const;

    // The loaded state's file and frame; empty and 0 for a world built by a setup.
    const std::string& StateFile() const { return stateFile_; }
    std::int64_t StateFrame() const { return stateFrame_; }

    // The orvalis-batch command that repeats the run's first frames frames (of the
    // whole run: for a loaded world, those after the state's frame are run).
    std::string BatchCommand(std::int64_t frames) const;

private:
    // The value the control has before the changes from index `end` on.
    int ValueBefore(std::size_t end, TRunControl control) const;

    std::uint32_t seed_ = kRandSeedStart;
    int markets_ = kDefaultMarketCount;
    TControlPositions start_;
    std::vector<TLoggedChange> changes_;
    std::string stateFile_;
    std::int64_t stateFrame_ = 0;
};

// text as one word of a POSIX shell command: as it is where it holds only
// characters no shell treats specially, otherwise in single quotes.
std::string ShellWord(const std::string& text);

}  // namespace orvalis
