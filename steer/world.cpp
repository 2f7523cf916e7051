/*
 * Builds and tears down the world the frames run on. FormCreate takes the grid's shape, the
 * movement bounds and the size of OffScreen from the steering window's picture, draws the new
 * cells on OffScreen and then puts the markets on the picture itself. The fast frame keeps
 * knowledge of the cells between frames, so it is told whenever they are made, freed or handed out
 * for change.
 */
#include "steer/world.h"

#include "platform/rtl.h"
#include "steer/fast/frame_fast.h"

namespace orvalis {

TWorld::TWorld(TSteering& steering, int marketCount)
    : steering_(steering), marketCount_(marketCount), fast_(std::make_unique<TFastFrame>()) {}

TWorld::~TWorld() = default;

TCellGrid& TWorld::CellsToChange() {
    // Choices and colours still owed are written first, so the caller changes current cells and no
    // late write covers the change.
    if (cellsBehind_) WriteCells();
    fast_->CellsMayHaveChanged();
    return cells_;
}

// The cells are written, not changed: what a reader sees is what they hold.
void TWorld::WriteCells() const { fast_->WriteCells(const_cast<TWorld&>(*this)); }

void TWorld::FormCreate() {
    // Comes before the grid gets its new shape, as what the fast frame knows belongs to the old
    // cells.
    fast_->ForgetCells();
    TImage& picture = steering_.ImagePaint();
    Paused = 0;
    repeat_ = {};
    cellsUnpainted_ = pictureBehind_ = false;
    ColCount = std::int32_t(Round(static_cast<long double>(picture.Width) / kGridSpacing));
    RowCount = std::int32_t(Round(static_cast<long double>(picture.Height) / kGridSpacing));
    cells_.SetShape(RowCount, ColCount);
    MarktList.clear();
    steering_.SetupColours();
    BoundLeft = picture.Left - 5;
    BoundTop = picture.Top - 5;
    BoundRight = picture.Width - 5;
    BoundBottom = picture.Height - 5;
    steering_.SetupParameterLabels();
    OffScreen = std::make_unique<TBitmap>();
    OffScreen->SetWidth(picture.Width);
    OffScreen->SetHeight(picture.Height);
    TCanvas& canvas = OffScreen->Canvas();
    canvas.Brush.Color = clGreen;
    canvas.Rectangle(kGroundInset, kGroundInset, OffScreen->Width(), OffScreen->Height());
    CreateCells(canvas);
    CreateMarkts();
}

void TWorld::CreateCells(TCanvas& canvas) {
    fast_->ForgetCells();
    cells_.CreateAll();
    for (std::int32_t row = 0; row < RowCount; ++row) {
        for (std::int32_t col = 0; col < ColCount; ++col) {
            TCell& cell = cells_[row][col];
            cell.SetPositionX(kGridSpacing * col + kGridOffset);
            cell.SetPositionY(kGridSpacing * row + kGridOffset);
            cell.SetReihPosY(row);
            cell.SetSpaltPosX(col);
            cell.SetSize(kCellSize);
            cell.SetState(99);
            cell.Draw(canvas);
        }
    }
}

void TWorld::CreateMarkts() {
    TImage& picture = steering_.ImagePaint();
    const std::int32_t prodKost = ProdKostOf(steering_.ProdKostPosition());
    for (int i = 0; i < marketCount_; ++i) {
        auto m = std::make_unique<TAgent>();
        m->SetPositionX(Random(picture.Width));
        m->SetPositionY(Random(picture.Height));
        // Random(3) gives 0 to 2, so each step starts as -1, 0 or 1; a market may start at rest.
        m->SetStepX(Random(3) - 1);
        m->SetStepY(Random(3) - 1);
        m->SetRadius(3);
        m->Customers = 1;
        m->CalcPrice(prodKost, 1.0);
        // Taken before the market is appended, the list's size is the index it will get: the first
        // market is number 0.
        m->SetNumber(std::int32_t(MarktList.size()));
        // Beyond the palette a market keeps the colour it is given here.
        if (m->Number() >= kPaletteSize) m->SetFillColor(ExtendedMarketColor(m->Number()));
        MarktList.push_back(std::move(m));
    }
    DrawMarktsOnPicture(picture);
    steering_.ShowMarketCount(int(MarktList.size()));
}

void TWorld::DrawMarkts(TCanvas& canvas) {
    for (auto& m : MarktList) m->Draw(canvas);
}

void TWorld::DrawMarktsOnPicture(TImage& picture) {
    if (Painting == TPainting::EveryFrame || picture.HasPicture()) {
        DrawMarkts(picture.Canvas());
        return;
    }
    // The markets take the colours their drawing gives them now, and are drawn as
    // they stand now once the picture is made.
    TBitmap none;
    // Copies, since the markets may have moved or been freed by the time the picture is made.
    std::vector<TAgent> drawn;
    drawn.reserve(MarktList.size());
    for (auto& m : MarktList) {
        m->DrawState(none.Canvas());
        drawn.push_back(*m);
    }
    // The callback owns the copies and reads nothing of the world; it is mutable because drawing
    // may change a market.
    picture.PaintWhenMade([drawn = std::move(drawn)](TBitmap& shown) mutable {
        for (TAgent& m : drawn) m.Draw(shown.Canvas());
    });
}

void TWorld::FreeCells() {
    fast_->ForgetCells();
    cells_.FreeAll();
}

void TWorld::FormDestroy() {
    // Frees the markets in reverse order of creation, which clear() alone would not guarantee.
    for (auto it = MarktList.rbegin(); it != MarktList.rend(); ++it) it->reset();
    MarktList.clear();
    FreeCells();
}

}  // namespace orvalis
