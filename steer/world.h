// The simulated world of the steering window: the markets, the grid of cells that
// covers the picture, the off-screen bitmap in which each frame is composed, and the
// pause flag; its setup and teardown, and the frame.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "model/agenten.h"
#include "model/cell.h"
#include "platform/bitmap.h"
#include "steer/cellgrid.h"
#include "steer/steering.h"

namespace orvalis {

struct TFrameScratch;

class TWorld {
public:
    explicit TWorld(TSteering& steering, int marketCount = kDefaultMarketCount);
    TWorld(const TWorld&) = delete;
    TWorld& operator=(const TWorld&) = delete;

    // All markets in creation order; a market's index is its Number.
    std::vector<std::unique_ptr<TAgent>> MarktList;
    TCellGrid Cells;
    std::int32_t RowCount = 0;
    std::int32_t ColCount = 0;
    std::int32_t BoundLeft = 0;
    std::int32_t BoundTop = 0;
    std::int32_t BoundRight = 0;
    std::int32_t BoundBottom = 0;
    std::unique_ptr<TBitmap> OffScreen;
    std::uint8_t Paused = 0;

    int MarketCount() const { return marketCount_; }
    TSteering& Steering() { return steering_; }
    TMarktSpan Markts() const { return MarktList; }

    // Setup and teardown.
    void FormCreate();
    void CreateCells(TCanvas& canvas);
    void CreateMarkts();
    void DrawMarkts(TCanvas& canvas);
    void FreeCells();
    void FormDestroy();

    // One frame. Done is set to false while running (the next frame follows at
    // once) and to true while paused (wait for the next event).
    void ApplicationEvents1Idle(bool& Done);
    // The frame's steps 3 and 4 one at a time, the plain way; the frame itself does
    // both in one pass, with the same results.
    void RedrawCells(TCanvas& canvas);
    void AssignCells();

    // The frame's movement step: every market jitters, is wrapped at the bounds and
    // steps by its rounded velocity.
    void MoveMarkts();

    // True if the last frame that ran left the state exactly as it found it: every
    // market's position, velocity, customer count, price and colour, every cell's
    // choice and colour. With the markets still, every further frame would then
    // repeat it, picture included. False before the first frame.
    bool FrameRepeated() const { return frameRepeated_; }

private:
    // Steps 3 and 4 of the frame together: background, distances and squares,
    // choices, counts and prices. Each finished row of the canvas's bitmap also goes
    // to mirror, if given; true if every row did.
    bool CellsAndChoices(TCanvas& canvas, TBitmap* mirror);
    // The frame past its pause gate: steps 2 to 7.
    void FrameSteps();

    // What a frame can change, bit for bit, to tell a repeated frame.
    struct TFrameState {
        std::vector<std::int64_t> markets;  // per market: x, y, step x, step y, customers, price, colour
        std::vector<std::int64_t> cells;    // per cell: choice and colour
        bool operator==(const TFrameState&) const = default;
    };
    void CaptureState(TFrameState& state) const;

    TSteering& steering_;
    int marketCount_;
    bool frameRepeated_ = false;
    TFrameState before_, after_;
    // The frame's working space, made by the first frame.
    std::unique_ptr<TFrameScratch, void (*)(TFrameScratch*)> frame_{nullptr, nullptr};
};

// A position moved by a velocity rounded half to even. Where the sum leaves the
// 32-bit range it stops at the range's end; the next wrap brings the market back.
std::int32_t StepPosition(std::int32_t position, double step);

}  // namespace orvalis
