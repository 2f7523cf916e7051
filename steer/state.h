// A saved state: the world after a frame, in a file from which it goes on exactly as
// it would have gone on unsaved. docs/state-format.md describes the bytes.
//
//   std::string bytes = SaveState(world, steering, frame, "0.1.0");
//   ...
//   TSavedState state;
//   if (std::string what = ReadState(bytes, state); !what.empty()) { refuse: what is wrong }
//   TFixedSteering steering(state.Width, state.Height);  // positions from state.Controls
//   TWorld world(steering, state.MarketCount);
//   RestoreState(state, world);
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/canvas.h"
#include "steer/share_series.h"
#include "steer/world.h"

namespace orvalis {

// The steering positions and the move switch as a state keeps them.
struct TSavedControls {
    int ProdKost = 0;
    int FahrtKost = 0;
    int Skalen = 0;
    bool Move = false;
};

// A market's fields.
struct TSavedMarket {
    std::int32_t PositionX, PositionY, Radius;
    double StepX, StepY;
    TColor FillColor;
    std::int32_t Number, Customers;
    double Price;
};

// A cell's fields; its distances are those to the markets where they stand, or none.
struct TSavedCell {
    std::int32_t PositionX, PositionY, ReihPosY, SpaltPosX, Size;
    double StepX, StepY;
    TColor FillColor;
    std::int32_t State, Passed, Distance, MaxRente, ChosenMarkt;
    std::uint32_t DistanceCount;  // 0 or the number of markets
};

struct TSavedCanvas {
    TPen Pen;
    TBrush Brush;
};

// A state as read, checked against every limit.
struct TSavedState {
    std::string Version;     // the program that wrote it
    std::int64_t Frame = 0;  // frames run since setup
    TSavedControls Controls;
    std::uint32_t RandSeed = 0;
    std::uint8_t Paused = 0;
    TPainting Painting = TPainting::EveryFrame;
    bool ColoursKept = false, Repeated = false;
    // The picture's placement and size, the grid and the wrap bounds.
    std::int32_t Left = 0, Top = 0, Width = 0, Height = 0;
    std::int32_t RowCount = 0, ColCount = 0;
    std::int32_t BoundLeft = 0, BoundTop = 0, BoundRight = 0, BoundBottom = 0;
    int MarketCount = 0;
    std::vector<TSavedMarket> Markets;
    std::vector<TSavedCell> Cells;  // row by row
    TSavedCanvas OffScreenCanvas, PictureCanvas;
    std::vector<TPixel> OffScreen, Picture;  // Width x Height each, row by row
    bool PictureIsOffScreen = false;         // Picture is empty: it has OffScreen's pixels
    // Each market's cell count after every frame from the setup on (TShareSeries's
    // bytes), where the state's writer knew them.
    bool HasHistory = false;
    std::string History;
    // The fingerprint of the arithmetic of the machine that saved it
    // (platform/arithmetic.h), where the state carries it (format version 3 on).
    std::optional<std::uint64_t> Arithmetic;
};

// The format version this program writes and the newest it reads; it reads every
// older one too.
inline constexpr std::uint32_t kStateFormatVersion = 3;

// The world after frame number frame, with the controls it reads, as the bytes of a
// state file. Paints what frames painting on request left unpainted and writes the
// distances they owe first, which changes nothing the world goes on to do.
// controlsMoved: a control was moved after the last frame, so the next frame runs
// even where the last one repeated the frame before; the state says so. history:
// the run's share series from the setup to frame, where it was kept.
std::string SaveState(TWorld& world, const TSavedControls& controls, std::int64_t frame, std::string_view version,
                      bool controlsMoved = false, const TShareSeries* history = nullptr);
// The controls a world's steering shows now.
TSavedControls ControlsOf(const TSteering& steering);

// Reads a state file's bytes into state; empty if they are a good state, otherwise
// what is wrong with them (one line, no file name). Every size is checked against its
// limit before anything is allocated for it.
std::string ReadState(std::string_view bytes, TSavedState& state);

// Makes world, built with a steering of the state's picture and the state's market
// count and not set up, the saved world; the random source's state is the caller's
// to take from state.RandSeed (a run does), and the caller sets its steering to
// state.Controls, and Painting where it paints otherwise
// than the world saved (a window loading a headless tool's state, and the other way
// round: either goes on exactly). False (and the world untouched) when
// the picture or the market count differ.
bool RestoreState(const TSavedState& state, TWorld& world);

// What a program says on loading a state saved on a machine of another arithmetic,
// which it loads all the same: one line, without the program's name; empty where the
// state was saved on this arithmetic or does not say on which.
std::string ArithmeticNotice(const TSavedState& state);

}  // namespace orvalis
