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

class TFastFrame;
class TPicturePainting;

// Whether a frame paints the picture.
enum class TPainting : std::uint8_t {
    // Every frame composes OffScreen and copies it into the picture: the window.
    EveryFrame,
    // Nothing looks at the picture or the cells' distances between frames: a frame
    // computes the moves, choices, counts and prices and draws only the markets on
    // OffScreen (where no background or square covers them, they stay), and may
    // leave the distances unwritten. PaintPicture then makes OffScreen and the
    // picture what painting every frame leaves, and WriteDistances the distances.
    // Set before FormCreate, it also leaves the picture's bitmap unmade until
    // something reads it.
    OnRequest,
};

class TWorld {
public:
    explicit TWorld(TSteering& steering, int marketCount = kDefaultMarketCount);
    ~TWorld();
    TWorld(const TWorld&) = delete;
    TWorld& operator=(const TWorld&) = delete;

    // All markets in creation order; a market's index is its Number.
    std::vector<std::unique_ptr<TAgent>> MarktList;
    std::int32_t RowCount = 0;
    std::int32_t ColCount = 0;
    std::int32_t BoundLeft = 0;
    std::int32_t BoundTop = 0;
    std::int32_t BoundRight = 0;
    std::int32_t BoundBottom = 0;
    std::unique_ptr<TBitmap> OffScreen;
    std::uint8_t Paused = 0;
    TPainting Painting = TPainting::EveryFrame;

    // The grid of cells. Every cell holds its place, size, choice and colour
    // whenever anything outside the frame looks at it; only its distances may be
    // owed (WriteDistances). Reading goes through Cells(). Anything that changes a
    // cell (its choice, colour, place, size, distances, or the grid itself) takes
    // CellsToChange(), which tells the frame that the cells may no longer be as it
    // left them, so that the next frame reads every cell again instead of taking
    // the rows it knows unchanged as they stand. Take it anew for every change
    // between frames: a cell or span kept from it past a frame would change cells
    // behind that frame's back. The fast frame alone reaches the cells past these
    // two.
    // A headless frame may leave the cells' choices and colours in its own arrays
    // (the cells are behind): Cells() writes them first.
    const TCellGrid& Cells() const {
        if (cellsBehind_) WriteCells();
        return cells_;
    }
    TCellGrid& CellsToChange();

    int MarketCount() const { return marketCount_; }
    // The number of markets the next FormCreate makes.
    void SetMarketCount(int count) { marketCount_ = count; }
    TSteering& Steering() { return steering_; }
    TMarktSpan Markts() const { return MarktList; }

    // Setup and teardown.
    void FormCreate();
    void CreateCells(TCanvas& canvas);
    void CreateMarkts();
    void DrawMarkts(TCanvas& canvas);
    // The setup's drawing of the markets on the picture. A world whose frames paint
    // on request leaves it to the moment something reads the picture, which until
    // then is not made.
    void DrawMarktsOnPicture(TImage& picture);
    void FreeCells();
    void FormDestroy();

    // One frame. Done is set to false while running (the next frame follows at
    // once) and to true while paused (wait for the next event).
    void ApplicationEvents1Idle(bool& Done);
    // The frame's painting of the cells and their choosing of a market, one at a time,
    // the reference way; the frame itself does both in one pass, with the same results.
    void RedrawCells(TCanvas& canvas);
    void AssignCells();

    // Where frames paint on request: paints the last frame's background and squares
    // and its markets on OffScreen and copies it into the picture, as the frame
    // does when it paints, if a frame left that undone.
    void PaintPicture();
    // Where frames paint on request and PaintPicture would make the whole picture
    // from OffScreen (the picture has its size, and every market draws itself as a
    // market does): what paints a bitmap of that size as PaintPicture would paint
    // the picture now, to be done later on any thread, the world left as it is.
    // Null where the picture is not behind, where OffScreen holds the last frame's
    // squares already (a frame went the reference way), or where the picture would
    // keep pixels of its own.
    std::unique_ptr<TPicturePainting> PictureAsPainting();
    // Where frames paint on request: writes the cells' distances the last frame left
    // unwritten. Anything that reads or changes a cell's distances between such
    // frames calls it first; RedrawCells, AssignCells and every frame that goes
    // the reference way do.
    void WriteDistances();

    // The fast frame that paints the cells and lets them choose, and its options.
    TFastFrame& FastFrame() { return *fast_; }
    const TFastFrame& FastFrame() const { return *fast_; }

    // The cells' choosing the reference way, for a frame that cannot take the fast one;
    // the number of choices and colours of cells it changed.
    std::size_t AssignCellsCounting();

    // The frame's movement step: every market jitters, is wrapped at the bounds and
    // steps by its rounded velocity.
    void MoveMarkts();

    // Whether the last frame left the world exactly as the frame before it left it:
    // the markets stood still, and every cell's choice and colour and every market's
    // customer count and price came out as they went in; and since the frame before
    // changed no cell's colour either, the picture is the same as well. While it
    // holds and nothing but the controls changes between frames, every further frame
    // repeats the last one until a control's value changes. False after setup and
    // after every frame that moved the markets; a paused call is no frame and leaves
    // it as it is.
    bool FrameRepeated() const { return repeat_.repeated; }

private:
    // A saved state reads and restores what the frames carry from one to the next.
    friend struct TWorldStateAccess;
    // The fast frame writes the cells it changes and keeps what it knows of them.
    friend class TFastFrame;

    // The end of a frame that paints: the markets drawn, the picture marked for
    // repainting and OffScreen copied into it.
    void ShowFrame(bool copied);
    // The cells' choices and colours the last frame left behind, written.
    void WriteCells() const;
    // Where the last frame left its background and squares unpainted and the grid
    // has changed since, so that the next frame's painting would not cover all of
    // them: paints them, and the markets over them, on OffScreen.
    void PaintBeforeRegrid();
    // The markets of a frame that left the background and squares unpainted: only
    // where a drawing outlasts the next PaintLast, that is where a market's box
    // reaches pixels it leaves alone, does a market paint; every other one leaves
    // the canvas and its colour as drawing leaves them.
    void DrawMarktsUnpainted(TCanvas& canvas);

    // What FrameRepeated compares: the markets' prices and counts as the frame found
    // them, and whether the frame before left every cell's colour as it was.
    struct TRepeatWatch {
        std::vector<std::uint64_t> priceBits;
        std::vector<std::int32_t> customers, chosen;
        std::vector<TColor> colours;
        bool coloursKept = false;
        bool repeated = false;
    } repeat_;
    void WatchBefore();
    void WatchAfter(bool moved, std::size_t changed);

    TCellGrid cells_;
    // The fast frame holds the cells' choices and colours (TFastFrame::WriteCells).
    mutable bool cellsBehind_ = false;
    TSteering& steering_;
    int marketCount_;
    std::unique_ptr<TFastFrame> fast_;
    // OffScreen lacks the last frame's background and squares, and the picture the
    // last frame.
    bool cellsUnpainted_ = false, pictureBehind_ = false;
};

// A position moved by a velocity rounded half to even. Where the sum leaves the
// 32-bit range it stops at the range's end; the next wrap brings the market back.
std::int32_t StepPosition(std::int32_t position, double step);

}  // namespace orvalis
