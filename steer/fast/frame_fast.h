// The fast frame: the cells' part of a frame (their distances and squares, their
// choices, the markets' counts and prices) in one pass over the cells, with the reference frame's
// results bit for bit (steer/frame_reference.h is the yardstick).
//
//   re-implemented here      distance (frame_kernel*.cpp), the estimates of the
//                            choice (the kernels' and the bounds of a run's
//                            costs; their reasons in EXACTNESS.md), cell drawing
//                            (frame_draw.cpp), counting (Choose), the market
//                            boxes of the block copy (steer/frame.cpp)
//   shared with the model    the exact cost, distance and choice (rule.h), the
//                            moves (TWorld::MoveMarkts), pricing
//                            (TAgent::CalcPrice), market drawing (TAgent::Draw)
//   a change to the model's  a new distance or cost: rule.h, the kernels (the
//   rules must touch         bounds too), EXACTNESS.md and
//                            TFastFrame::Conditions; a new cell
//                            drawing or grid: frame_draw.cpp and Conditions; a new
//                            market drawing: the boxes in steer/frame.cpp. The
//                            lockstep test (tests/frame_fast_test.cpp) shows what
//                            was missed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/bitmap.h"
#include "steer/fast/frame_draw.h"

namespace orvalis {

class TWorld;
namespace kernel {
struct TJob;
}
namespace fast {
struct TFrameScratch;
enum class TMeasure : std::uint8_t;
}

// Which code runs the inner loop of the frame. Every path gives the same results
// bit for bit; they differ only in the processor instructions they use.
enum class TFramePath : std::uint8_t {
    Portable,  // any x86-64 (SSE2)
    Avx2,      // AVX2
    Avx512,    // AVX-512 F, BW, DQ and VL
};

const char* FramePathName(TFramePath path);
bool FramePathSupported(TFramePath path);
// The best path of this processor.
TFramePath BestFramePath();

// How many threads a frame uses: Choose lets the frame choose (one, or on a
// processor with two cores or more and a grid of 2048 cells or more, whichever
// trial frames now and then find faster). Results never depend on it.
enum class TFrameThreads : std::uint8_t { Choose, One, Two };
// Whether the AVX-512 kernel writes the distances past the caches: Choose does
// where they need 8 MiB or more. Results never depend on it.
enum class TFrameStreaming : std::uint8_t { Choose, On, Off };

struct TFastFrameOptions {
    TFramePath Path = BestFramePath();
    TFrameThreads Threads = TFrameThreads::Choose;
    TFrameStreaming Streaming = TFrameStreaming::Choose;
};

// The options every new fast frame starts with: the path the environment variable
// ORVALIS_FRAME_PATH names ("portable", "avx2", "avx512") if the processor has it,
// the best one otherwise; the threads ORVALIS_FRAME_THREADS fixes ("1" or "2"),
// Choose otherwise; streaming Choose.
TFastFrameOptions FastFrameOptionsFromEnvironment();
// The text of ORVALIS_FRAME_PATH and of ORVALIS_FRAME_THREADS where it is set but
// not taken (an unknown name, a path this processor lacks, another count); empty
// where it is unset or taken.
std::string RejectedFramePath();
std::string RejectedFrameThreads();

// What the fast frame needs of the world to give the reference frame's results,
// in the order TFastFrame::Conditions checks them. A failure of one of the first
// four, up to CellOffGrid, sends the frame the reference way; of the others, only
// the kernel stays out and every cell is measured and chosen the exact way.
enum class TFastCondition : std::uint8_t {
    Met,
    NoMarkets,            // the kernel's jobs and the counts need one market at least
    ForeignCanvas,        // the painter writes OffScreen's pixels and no other canvas
    PenNotSolid,          // the squares are painted as with a solid outline
    CellOffGrid,          // cell (r, c) centred at the grid point, its square kCellSize
    NoCells,              // nothing for the kernel to do
    TransportOutOfRange,  // the transport factor is 0 or at least 0.001 (the error bound)
    MarketOutOfReach,     // every market within the kernel's reach of every cell (far roots included)
    PriceOutOfRange,      // every price 0, at least 2^-100, or NaN (the error bound)
};
const char* FastConditionName(TFastCondition condition);

// What a frame does with the picture's background and squares: paints them, or
// leaves them to TFastFrame::PaintLast.
enum class TSquares : std::uint8_t { Paint, Leave };
// Whether a frame writes the cells' distances, or may leave them unwritten (owe
// them) until TFastFrame::WriteDistances.
enum class TDistancesDue : std::uint8_t { Now, MayOwe };

// Which way a frame went.
struct TFrameWay {
    enum class TRoute : std::uint8_t { None, Kernel, Exact, Reference };
    TRoute Route = TRoute::None;  // None: no frame yet
    // The kernel that ran on the kernel's route, the configured path on the others.
    TFramePath Path = TFramePath::Portable;
    TFastCondition Failed = TFastCondition::Met;
    int Threads = 1;
    std::size_t OpenCells = 0;  // cells the kernel left to the exact evaluation
    // Rows the frame knew unchanged from the frame before and left as they stood,
    // without reading or writing a cell of them.
    std::size_t RowsLeft = 0;
    // The markets stood still since the distances were measured, and the kernel
    // chose from those it kept.
    bool Known = false;
    // Nothing the choices depend on changed since the last frame, which found a cost
    // below the search's start for every cell: every cell took that frame's choice.
    bool ChoicesKept = false;
};

// The fast frame of one world, with its working space and worker thread.
class TFastFrame {
public:
    explicit TFastFrame(const TFastFrameOptions& options = FastFrameOptionsFromEnvironment());
    ~TFastFrame();
    TFastFrame(const TFastFrame&) = delete;
    TFastFrame& operator=(const TFastFrame&) = delete;

    const TFastFrameOptions& Options() const { return options_; }
    // A path the processor lacks is refused (false) and changes nothing.
    bool SetOptions(const TFastFrameOptions& options);

    // Every condition the exactness of the fast frame rests on, checked on the
    // world's present state with the transport factor given; the first that
    // fails, or Met.
    static TFastCondition Conditions(const TWorld& world, const TCanvas& canvas, long double fahrtKost);

    // The cells' part of the frame on canvas (OffScreen's): every finished row of
    // the picture also goes to mirror, if given, and the background and squares are
    // painted or left to PaintLast as squares says. Where the distances may be owed,
    // a frame on the kernel's way may leave the cells' distances unwritten and
    // unsized, and choose runs of cells without measuring them, until WriteDistances.
    // changed is set to the number of choices and colours of cells it changed.
    struct TResult {
        bool painted;  // OffScreen holds the frame's background and squares
        bool copied;   // and every row of it went to mirror
        std::size_t changed;
    };
    TResult Run(TWorld& world, TCanvas& canvas, TBitmap* mirror, TSquares squares,
                TDistancesDue due = TDistancesDue::Now);
    // The distances the last frame left unwritten, sized and written to every cell
    // whose distance array is still the one that frame found, at the length it
    // found (the others hold what was put there since), as that frame would have
    // written them. Every frame that does not owe them, and every reference step,
    // writes them first.
    void WriteDistances(TWorld& world);
    // The choices and colours a frame that knew the cells kept in its own arrays
    // (the cells were behind), written to the cells. Every frame that reads the
    // cells itself, and every reference step, writes them first.
    void WriteCells(TWorld& world);
    // The length of cell i's distance array once WriteDistances has written what the
    // last frame owes it, without writing it.
    std::size_t DistanceLength(const TWorld& world, std::size_t i) const;
    // The cells are rebuilt or gone: nothing is owed to them.
    void ForgetCells();
    // Something outside the frame may have changed the cells (TWorld::CellsToChange):
    // the next frame reads every cell again. What is owed to them stays owed.
    void CellsMayHaveChanged();
    // The background and squares the last Run left unpainted, painted on canvas.
    void PaintLast(TCanvas& canvas);
    // What PaintLast leaves on surface now, kept to be painted later.
    TSquaresPainting LastSquares(const TBitmap& surface) const;
    // Whether the last Run was for a grid of rows x cols cells (and so PaintLast
    // paints the pixels a frame on that grid paints).
    bool LastGridIs(int rows, int cols) const;
    // Whether PaintLast paints every pixel of the box [left, right) x [top, bottom)
    // on surface that lies on it.
    bool PaintLastCovers(const TBitmap& surface, std::int64_t left, std::int64_t top, std::int64_t right,
                         std::int64_t bottom) const;

    const TFrameWay& LastWay() const { return way_; }

private:
    // Conditions, the grid's left out unless grid is set.
    static TFastCondition ConditionsOf(const TWorld& world, const TCanvas& canvas, long double fahrtKost, bool grid);
    // The frame the reference way.
    TResult RunReference(TWorld& world, TCanvas& canvas);
    // The way of a frame whose cells were chosen on `shares` threads, and its result.
    TResult Record(int shares, fast::TMeasure measure, bool paint, bool mirrored);

    TFastFrameOptions options_;
    TFrameWay way_;
    std::unique_ptr<fast::TFrameScratch> s_;
};

// The kernel and the pixel writers of a path (streaming: the mirror's rows past
// the caches, AVX-512 only), as the fast frame selects them.
void RunKernel(TFramePath path, const kernel::TJob& job);
TRowWriter RowWriter(TFramePath path, bool stream);

}  // namespace orvalis
