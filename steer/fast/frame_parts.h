// The parts of the fast frame that its files share: the kernels' dispatch, the
// grid and the markets, and what the frame's threads work from.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <emmintrin.h>
#include <xmmintrin.h>

#include "steer/fast/frame_draw.h"
#include "steer/fast/frame_fast.h"
#include "steer/fast/frame_kernel.h"
#include "steer/fast/frame_scratch.h"
#include "steer/settings.h"
#include "steer/world.h"

namespace orvalis::fast {

// The kernel of the path for the job's rows (which may bound runs where the frame
// owes the distances, TJob::decide), and the chooser from kept distances; each
// gives the path that ran. frame_paths.cpp holds the table.
TFramePath RunRows(TFramePath path, const kernel::TJob& job);
TFramePath ChooseFromKept(TFramePath path, const kernel::TJob& job);

// A double rounded to single precision, +-infinity beyond its range.
inline float SingleOf(double v) { return _mm_cvtss_f32(_mm_cvtsd_ss(_mm_setzero_ps(), _mm_set_sd(v))); }

// Whether the cell stands where cell (r, c) of the grid stands, at its size.
inline bool OnGrid(const TCell& cell, int r, int c) {
    return cell.PositionX() == GridCentre(c) && cell.PositionY() == GridCentre(r) && cell.Size() == kCellSize;
}

// Fills the kernel's market arrays (the markets meet TFastFrame::Conditions).
void PrepareMarkets(TFrameScratch& s, const TWorld& world);

// How a frame measures and chooses: by the kernel, or every cell the exact way.
enum class TMeasure : std::uint8_t { Kernel, Exact };
// Where the cells' distances go: into their own arrays, or owed (on the kernel's way
// only: the kernel writes them to each share's rowDist, and WriteDistances later).
enum class TDistances : std::uint8_t { Written, Owed };

// What the threads of a frame work from.
struct TFrameContext {
    const TWorld& world;
    TFrameScratch& s;
    std::span<TCell> cells;
    int rows, cols;
    std::size_t markets;
    long double fahrtKost;
    TFramePath path;
    TMeasure measure;
    TDistances distances;
    kernel::TJob job;
    TBitmap* surface;
    TBitmap* mirror;
    TRowWriter writer;
    // The cells are as the last frame left them (TKnownCells).
    bool known;
    bool Kernel() const { return measure == TMeasure::Kernel; }
    bool Owes() const { return distances == TDistances::Owed; }
};

// Rows one by one as the thread takes them, from its end of the grid (this
// thread's share from the top, the worker's from the bottom); alone, every row.
void ChooseRows(const TFrameContext& w, TFrameScratch::TShare& share, bool alone);
// The choices and colours of the rows the shares chose put back as they were
// before the frame, so that the reference frame can take it from the start.
void PutBack(const TFrameContext& w, int shareCount);

}  // namespace orvalis::fast
