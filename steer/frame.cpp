// The simulation frame: run whenever the window's event queue has run empty.
#include <algorithm>
#include <bit>
#include <limits>
#include <typeinfo>

#include "platform/blockcopy.h"
#include "platform/rtl.h"
#include "steer/fast/frame_fast.h"
#include "steer/frame_reference.h"
#include "steer/picture_painting.h"
#include "steer/world.h"

namespace orvalis {

// Moves a coordinate by a rounded step and saturates at the ends of the 32-bit range instead of
// wrapping round: position 2147483000 with step 1000 sums to 2147484000 and gives 2147483647.
std::int32_t StepPosition(std::int32_t position, double step) {
    constexpr std::int64_t kFar = std::int64_t(1) << 40;  // beyond any 32-bit sum
    std::int64_t s = RoundDouble(step);
    // The step is bounded before it is added, because a rounded step near the 64-bit limit could
    // overflow the sum itself.
    if (s > kFar) s = kFar;
    if (s < -kFar) s = -kFar;
    std::int64_t sum = position + s;
    if (sum > std::numeric_limits<std::int32_t>::max()) sum = std::numeric_limits<std::int32_t>::max();
    if (sum < std::numeric_limits<std::int32_t>::min()) sum = std::numeric_limits<std::int32_t>::min();
    return std::int32_t(sum);
}

// The bounds are tested before the step, so a market may end a frame outside them by its last step
// and is only put on the opposite bound in the next moving frame, from where it steps on at once.
void TWorld::MoveMarkts() {
    for (auto& mp : MarktList) {
        TAgent& m = *mp;
        m.Jitter(1.0001);
        if (m.PositionX() < BoundLeft) m.SetPositionX(BoundRight);
        if (m.PositionX() > BoundRight) m.SetPositionX(BoundLeft);
        if (m.PositionY() < BoundTop) m.SetPositionY(BoundBottom);
        if (m.PositionY() > BoundBottom) m.SetPositionY(BoundTop);
        m.SetPositionX(StepPosition(m.PositionX(), m.StepX()));
        m.SetPositionY(StepPosition(m.PositionY(), m.StepY()));
    }
}

// One frame. The order matters: squares owed for an old grid are painted while the markets still
// stand where the last frame left them, and prices and customers are noted before Run can change
// them.
void TWorld::ApplicationEvents1Idle(bool& Done) {
    if (Paused != 0) {
        Done = true;
        return;
    }
    Done = false;
    PaintBeforeRegrid();
    WatchBefore();
    const bool moved = steering_.MoveMarktChecked();
    if (moved) MoveMarkts();
    TCanvas& canvas = OffScreen->Canvas();
    const bool paint = Painting == TPainting::EveryFrame;
    TBitmap* mirror = nullptr;
    if (paint) {
        // Where the picture has the size of OffScreen and every market draws itself
        // as a market does, the block copy goes in two parts: the rows as they are
        // finished, then the markets' boxes once they are drawn.
        TBitmap& shown = steering_.ImagePaint().Picture();
        const bool inParts = shown.Width() == OffScreen->Width() && shown.Height() == OffScreen->Height() &&
                             std::all_of(MarktList.begin(), MarktList.end(),
                                         [](const auto& m) { return typeid(*m) == typeid(TAgent); });
        if (inParts) mirror = &shown;
    }
    const TFastFrame::TResult result = fast_->Run(*this, canvas, mirror, paint ? TSquares::Paint : TSquares::Leave,
                                                      paint ? TDistancesDue::Now : TDistancesDue::MayOwe);
    WatchAfter(moved, result.changed);
    // Either way the markets come after the cells, so that they lie on top of the squares.
    if (result.painted)
        DrawMarkts(canvas);
    else
        DrawMarktsUnpainted(canvas);
    // Two separate debts: squares not yet on OffScreen, and a picture that lags behind OffScreen.
    // PaintPicture settles both.
    cellsUnpainted_ = !result.painted;
    pictureBehind_ = !paint;
    if (paint) ShowFrame(result.copied);
}

// With copied set, the picture already holds the finished rows, and only the boxes the markets
// were drawn into afterwards are still missing. Otherwise the whole of OffScreen is copied.
void TWorld::ShowFrame(bool copied) {
    TImage& picture = steering_.ImagePaint();
    TCanvas& canvas = OffScreen->Canvas();
    picture.Invalidate();
    if (!copied) {
        BitBlt(picture.Canvas(), 0, 0, OffScreen->Width(), OffScreen->Height(), canvas, 0, 0, SRCCOPY);
        return;
    }
    TBitmap& shown = picture.Picture();
    for (const auto& m : MarktList) {
        const TAgent::TBox b = m->DrawnBox();
        BitBlt(shown, b.Left, b.Top, b.Right - b.Left, b.Bottom - b.Top, *OffScreen, b.Left, b.Top, SRCCOPY);
    }
}

// Pixels that a later PaintLast will cover need not be drawn now, as PaintPicture draws the
// markets again over them. A market reaching beyond that area is drawn in full each frame, since
// its marks there stay. Other types than TAgent itself always take Draw.
void TWorld::DrawMarktsUnpainted(TCanvas& canvas) {
    for (const auto& m : MarktList) {
        const TAgent::TBox b = m->DrawnBox();
        if (typeid(*m) == typeid(TAgent) && fast_->PaintLastCovers(canvas.Surface(), b.Left, b.Top, b.Right, b.Bottom))
            m->DrawState(canvas);
        else
            m->Draw(canvas);
    }
}

void TWorld::PaintBeforeRegrid() {
    // The grid's shape only: the cells need not be written for it.
    const bool none = cells_.All().empty();
    // An empty grid counts as 0 by 0. When the shape has changed, the owed squares must go down
    // now, since painting the new grid later would not cover the same pixels.
    if (!cellsUnpainted_ || fast_->LastGridIs(none ? 0 : cells_.Rows(), none ? 0 : cells_.Cols())) return;
    fast_->PaintLast(OffScreen->Canvas());
    DrawMarkts(OffScreen->Canvas());
    // Only the squares are settled here; pictureBehind_ stays as it was, as nothing has been
    // copied to the picture.
    cellsUnpainted_ = false;
}

void TWorld::PaintPicture() {
    if (!pictureBehind_) return;
    if (cellsUnpainted_) {
        // Every pixel the last frame's background and squares cover, as it would
        // have painted them; the markets over them. The rest holds the markets'
        // drawings of every frame already.
        fast_->PaintLast(OffScreen->Canvas());
        DrawMarkts(OffScreen->Canvas());
    }
    ShowFrame(false);
    cellsUnpainted_ = pictureBehind_ = false;
}

// Hands out the owed picture as data instead of painting it, and leaves both flags set. Null means
// the caller has to do without: nothing is owed, the sizes differ, or a market is of a derived
// type.
std::unique_ptr<TPicturePainting> TWorld::PictureAsPainting() {
    if (!pictureBehind_ || !cellsUnpainted_) return nullptr;
    TImage& picture = steering_.ImagePaint();
    if (picture.Width != OffScreen->Width() || picture.Height != OffScreen->Height()) return nullptr;
    std::vector<TAgent> markets;
    markets.reserve(MarktList.size());
    for (const auto& m : MarktList) {
        // The markets are copied by value as TAgent, which would cut off whatever a derived type
        // adds.
        if (typeid(*m) != typeid(TAgent)) return nullptr;
        markets.push_back(*m);
    }
    return std::make_unique<TPicturePainting>(fast_->LastSquares(*OffScreen), std::move(markets));
}

namespace {

// Comparing bits tells 0.0 from -0.0 and lets a NaN equal itself, neither of which == does.
std::uint64_t BitsOf(double d) { return std::bit_cast<std::uint64_t>(d); }

}  // namespace

void TWorld::WatchBefore() {
    repeat_.priceBits.resize(MarktList.size());
    repeat_.customers.resize(MarktList.size());
    for (std::size_t j = 0; j < MarktList.size(); ++j) {
        repeat_.priceBits[j] = BitsOf(MarktList[j]->Price);
        repeat_.customers[j] = MarktList[j]->Customers;
    }
}

// Decides whether this frame merely repeated the one before. Say frame 1 changes 3 entries and
// frames 2 and 3 none: frame 2 is no repeat, as it is the first to paint the new colours, but
// frame 3 is, if no market moved and prices and customers held.
void TWorld::WatchAfter(bool moved, std::size_t changed) {
    bool marketsKept = repeat_.priceBits.size() == MarktList.size();
    for (std::size_t j = 0; marketsKept && j < MarktList.size(); ++j)
        marketsKept = repeat_.priceBits[j] == BitsOf(MarktList[j]->Price) &&
                      repeat_.customers[j] == MarktList[j]->Customers;
    // This frame painted the colours the frame before left; they are the ones it
    // painted itself where that frame changed none.
    repeat_.repeated = !moved && changed == 0 && marketsKept && repeat_.coloursKept;
    // Set last, because the line above still needs the previous frame's value.
    repeat_.coloursKept = changed == 0;
}

// Runs the plain assignment and counts differences, with choice and colour counted apart: a cell
// going to a market of another colour adds 2, to one of the same colour 1. Unlike AssignCells it
// does not write owed distances first, so they must be in place already.
std::size_t TWorld::AssignCellsCounting() {
    const std::span<const TCell> cells = Cells().All();
    repeat_.chosen.resize(cells.size());
    repeat_.colours.resize(cells.size());
    for (std::size_t i = 0; i < cells.size(); ++i) {
        repeat_.chosen[i] = cells[i].ChosenMarkt;
        repeat_.colours[i] = cells[i].FillColor();
    }
    ReferenceAssignCells(*this);
    std::size_t changed = 0;
    for (std::size_t i = 0; i < cells.size(); ++i)
        changed += (repeat_.chosen[i] != cells[i].ChosenMarkt) + (repeat_.colours[i] != cells[i].FillColor());
    return changed;
}

void TWorld::WriteDistances() { fast_->WriteDistances(*this); }

// A frame run with TDistancesDue::MayOwe may have left distances unwritten, so they are brought up
// to date before the plain way works on the cells.
void TWorld::RedrawCells(TCanvas& canvas) {
    WriteDistances();
    ReferenceRedrawCells(*this, canvas);
}

void TWorld::AssignCells() {
    WriteDistances();
    ReferenceAssignCells(*this);
}

}  // namespace orvalis
