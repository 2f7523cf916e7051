// The fast frame's working space: what it keeps per cell and per market, each
// thread's share, and what the cells' distances hold between frames.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/rtl.h"
#include "steer/fast/frame_fast.h"
#include "steer/fast/frame_kernel.h"
#include "steer/fast/frame_worker.h"

namespace orvalis {

class TWorld;

namespace fast {

// The bytes of a cache line: what the two threads write is kept this far apart,
// and the kernel's streaming space starts on one.
constexpr std::size_t kCacheLine = 64;

// What the distances of the cells on the grid hold between frames, while the
// markets stand still (kernel::TJob::known): the places of the markets in the last
// frame, and whether every cell's own distances, and a copy in single precision,
// hold the distances to those places.
class TDistanceCache {
public:
    enum class TState : std::uint8_t {
        None,      // nothing known
        Measured,  // the last frame measured (or knew) every cell's distances
        Kept,      // and the copy holds them too
    };
    // What a frame does with them.
    enum class TPlan : std::uint8_t {
        Measure,         // measures every cell
        MeasureAndKeep,  // measures every cell and keeps the copy
        ChooseFromKept,  // chooses from the copy
    };

    // Before a frame, on the kernel's way (kernelWay) or not: its plan, the markets'
    // places taken. A copy for rows x markets x Stride() floats is kept only up to
    // kLimit bytes.
    TPlan Plan(const TWorld& world, bool kernelWay, int rows, int cols, std::size_t markets);
    // After the frame: whether it measured (or knew) every cell's distances.
    void After(bool measured);
    // Nothing known (the grid or the markets changed shape, or the frame went the
    // reference way).
    void Forget() { state_ = TState::None; }

    TState State() const { return state_; }
    TPlan PlanOfThisFrame() const { return plan_; }
    // Whether the markets stand where the last planned frame found them.
    bool Still() const { return still_; }
    bool Keeps() const { return plan_ == TPlan::MeasureAndKeep; }
    bool ChoosesFromKept() const { return plan_ == TPlan::ChooseFromKept; }
    // Forgets the places too, for a new shape.
    void Reset() {
        state_ = TState::None;
        lastX_.clear(), lastY_.clear();
    }

    // The copy: row r's distances market by market, Stride() floats each.
    std::vector<float> known;
    std::size_t Stride() const { return stride_; }

    static constexpr std::size_t kLimit = std::size_t(64) << 20;

private:
    TState state_ = TState::None;
    TPlan plan_ = TPlan::Measure;
    bool still_ = false;
    std::vector<std::int32_t> lastX_, lastY_;
    std::size_t stride_ = 0;
};

// The choices of the last frame, for the next where nothing they depend on has
// changed. A cell's choice depends on the markets' places, their prices and the
// transport factor, and on the market it had only where no cost is below the
// search's start; so where the markets stand still, their prices and the factor are
// the ones of a frame that owed the distances and found a cost below the start for
// every cell, each cell's choice is the one that frame made (TFrameScratch::chosen
// holds them). Only frames that owe the distances take them: they read nothing of
// the cells' own.
class TChoiceCache {
public:
    // Before a frame that owes the distances (owes) with the markets still (still):
    // whether it takes the last frame's choices. Prices and factor are kept for After.
    bool Plan(bool owes, bool still, const std::vector<double>& price, long double fahrtKost);
    // After the frame: whether it owed the distances, chose every cell (complete) and
    // found a cost below the start for each (decided); ran is the kernel of its rows.
    void After(bool owes, bool complete, bool decided, TFramePath ran);
    void Forget() { valid_ = takes_ = false; }
    bool Takes() const { return takes_; }
    // The kernel of the frame whose choices are taken.
    TFramePath Ran() const { return ran_; }

private:
    bool valid_ = false, takes_ = false;
    std::vector<double> price_;
    long double fahrtKost_ = 0;
    TFramePath ran_ = TFramePath::Portable;
};

// The distances a frame that owes them left unwritten: the places of the markets it
// measured them to (TFastFrame::WriteDistances).
struct TOwedDistances {
    bool owed = false;
    std::vector<std::int32_t> x, y;
};

// What a frame that owed the distances and chose every row knows of the cells
// it left, as long as nothing outside the frame changes them
// (TFastFrame::CellsMayHaveChanged): every cell stands on the grid at its size,
// its search's start is set, and its distance array is the one, at the length,
// that cellDist and cellDistLength name; and where a row's market is not -1,
// every cell of the row holds that market and the row's colour. Such a row that
// the next frame chooses whole for the same market, of the same colour, is left
// as it stands: the frame neither reads nor writes its cells.
//
// Such a frame also keeps every cell's choice and colour as it left them (choice,
// colour), and the next frame that knows the cells reads and writes those instead
// of the cells: the cells are then behind (behind), and TFastFrame::WriteCells
// writes them when something reads or changes them (TWorld::Cells,
// TWorld::CellsToChange) and before any frame that reads them itself.
struct TKnownCells {
    bool held = false;
    bool behind = false;
    std::vector<std::int32_t> rowMarket;
    std::vector<TColor> rowColour;
    // Whether the row's chosenBefore and colourBefore hold its market and colour
    // for every cell.
    std::vector<std::uint8_t> beforeKept;
    std::vector<std::int32_t> choice;
    std::vector<TColor> colour;
};

// The last price each market was given, and what it was made from: a price is a
// function of the customers, the production cost and the exponent alone
// (TAgent::CalcPrice), so where all three are as then, it is the same.
struct TPriceMade {
    bool valid = false;
    std::int32_t customers = 0, prodKost = 0;
    std::uint64_t exponentBits = 0;
    double price = 0;
};

struct TFrameScratch {
    // The shape it was made for.
    int rows = -1, cols = -1;
    std::size_t markets = 0;

    // Per cell: where the kernel writes its distances (its own array; where the
    // frame owes them, TShare::owedDist instead), where its own distances were when
    // the frame found it, its choice (the kernel's, or -1 where it left it open; where
    // the frame owes the distances, every cell's final one), and its colour and
    // choice before this frame's.
    std::vector<double*> dist, cellDist;
    // Where the frame owes the distances, the length of each cell's own array when the
    // frame found it (the frame leaves it so: WriteDistances sizes it).
    std::vector<std::size_t> cellDistLength;
    std::vector<std::int32_t> chosen, chosenBefore;
    // Per row, where the frame owes the distances: the market the kernel chose the
    // whole row for, or -1 where it chose the row otherwise (or did not run).
    std::vector<std::int32_t> rowChosen;
    std::vector<TColor> colourBefore;
    // Per market.
    std::vector<std::int32_t> marketX, marketY;
    std::vector<double> price;
    std::vector<float> priceSingle;
    std::vector<kernel::TMarketKind> kind;
    std::vector<std::uint8_t> near;
    std::vector<TColor> marketColour;
    std::vector<TPriceMade> priced;

    // The frame's threads: this one and, on two, the worker. They take rows of
    // cells, then bands of pixel rows, one at a time from a common count, this one
    // from the top down and the worker from the bottom up, so that each works
    // through memory of its own until they meet. Each share on cache lines of its
    // own, and each count and the flag on one: every row one thread counts moved
    // the line of the other's row count along with it.
    struct alignas(kCacheLine) TShare {
        // Four counters per market, a cache line away from anything the other
        // thread writes.
        std::vector<std::int32_t> counters;
        static constexpr std::size_t kGuard = kCacheLine / sizeof(std::int32_t);
        std::int32_t* Customers() { return counters.data() + kGuard; }
        std::vector<unsigned char> space;  // the kernel's, when it streams
        // Where the frame owes the distances: a row of them, and for every cell of
        // the grid the place of its column's in that row.
        std::vector<double> rowDist;
        std::vector<double*> owedDist;
        std::size_t changed = 0;  // choices and colours this share changed
        std::size_t open = 0;     // cells it chose the exact way
        std::size_t rowsLeft = 0;  // rows it left as they stood (TKnownCells)
        bool undecided = false;   // a cell kept its market for want of a cost below the start
        int rowsDone = 0;         // rows it chose, from its end of the grid
        TFramePath ran = TFramePath::Portable;  // the kernel of its rows
        void* Space() {
            const std::size_t off = reinterpret_cast<std::uintptr_t>(space.data()) % kCacheLine;
            return space.data() + (kCacheLine - off) % kCacheLine;
        }
    } shares[2];
    alignas(kCacheLine) std::atomic<int> rowsTaken{0};
    alignas(kCacheLine) std::atomic<int> bandsTaken{0};
    // Set where a thread found a cell off the grid: the frame goes the reference way.
    alignas(kCacheLine) std::atomic<bool> offGrid{false};
    std::unique_ptr<TSecondThread> worker;
    // Where the frame chooses the thread count.
    TThreadTrials trials;

    TDistanceCache cache;
    TChoiceCache choices;
    TOwedDistances owed;
    TKnownCells known;

    // Made for rows x cols cells and m markets (nothing where it is so already).
    void Shape(int r, int c, std::size_t m);
};

}  // namespace fast
}  // namespace orvalis
