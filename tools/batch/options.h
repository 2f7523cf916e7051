// The command line of orvalis-batch: what to run and what to write.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "steer/settings.h"

namespace orvalis::batch {

// A control moved between two frames: before frame Frame (1-based) the control
// Name is set to Value.
struct TChange {
    enum class TControl { ProdKost, FahrtKost, Skalen, Move };
    std::int64_t Frame = 0;
    TControl Control = TControl::ProdKost;
    int Value = 0;
};

struct TOptions {
    std::int64_t Frames = 1000;
    int ProdKost = kProdKostStart;    // position of SB_ProdKost
    int FahrtKost = kFahrtKostStart;  // position of SB_FahrtKost
    int Skalen = kSkalenStart;        // position of SB_Skalen
    bool Move = false;    // CB_moveMarkt ticked
    std::vector<TChange> Changes;  // in command-line order
    int Width = 770;
    int Height = 450;
    int Markets = kDefaultMarketCount;
    std::optional<std::string> Trace;  // "-" is standard output
    std::int64_t Every = 1;
    std::optional<std::string> Cells;
    std::optional<std::string> Png;
    std::optional<std::string> Plot;
    std::uint32_t Seed = 0;          // start state of the random source; 0 is the program's own
    std::optional<std::string> Metrics;
    std::int64_t StopSurvivors = -1;  // -1: run every frame
    std::optional<std::string> Gif;   // the pictures of the run as an animated GIF
    std::int64_t GifEvery = 1;
    int GifDelay = 50;                // milliseconds per GIF frame
    std::optional<std::string> SaveState;
    std::optional<std::string> LoadState;  // an input: the run starts from it
    // The options the command line gave, by name ("--prod-kost"), each once.
    std::vector<std::string> Given;
    bool WasGiven(std::string_view name) const;
    bool Help = false;
    bool Version = false;
    bool Arithmetic = false;  // --arithmetic: say this machine's arithmetic, run nothing
};

// The outcome of parsing: the options, or the one line that says what is wrong.
struct TParsed {
    TOptions Options;
    std::string Error;  // empty when the command line is valid
};

// Parses the arguments after the program name. Both "--name value" and
// "--name=value" are accepted; a later value of the same option replaces an
// earlier one, and every --change is kept.
TParsed ParseOptions(const std::vector<std::string>& args);

// The text of --help.
std::string UsageText();

}  // namespace orvalis::batch
