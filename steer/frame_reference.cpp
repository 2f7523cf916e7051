/*
 * Runs one frame cell by cell: the distances are written, the markets moved if that is switched
 * on, the cells drawn and then assigned, and the finished off-screen canvas is copied to the
 * window's picture. The redraw has to come before the assignment, which reads the MarktDist values
 * refilled there.
 */
#include "steer/frame_reference.h"

#include "platform/blockcopy.h"
#include "platform/rtl.h"
#include "steer/rule.h"

namespace orvalis {

void ReferenceRedrawCells(TWorld& w, TCanvas& canvas) {
    canvas.Brush.Color = clGreen;
    canvas.Pen.Color = clGreen;
    canvas.Rectangle(kGroundInset, kGroundInset, w.OffScreen->Width(), w.OffScreen->Height());
    const TMarktSpan markts = w.Markts();
    for (TCell& cell : w.CellsToChange().All()) {
        cell.MarktDist.SetLength(markts.size());
        cell.NextMarkt(markts);
        cell.Draw(canvas);
    }
}

void ReferenceAssignCells(TWorld& w) {
    TSteering& steering = w.Steering();
    // Counting starts at 1, so a market that three cells choose ends at 4; readers of Customers
    // subtract that one again.
    for (auto& m : w.MarktList) m->Customers = 1;
    const long double fahrtKost = FahrtKostOf(steering.FahrtKostPosition());
    const std::size_t count = w.MarktList.size();
    for (TCell& c : w.CellsToChange().All()) {
        c.ChosenMarkt = rule::Cheapest(count, c.ChosenMarkt, [&](std::size_t j) {
            return rule::Cost(w.MarktList[j]->Price, fahrtKost, c.MarktDist[j]);
        });
        TAgent& m = *w.MarktList[std::size_t(c.ChosenMarkt)];
        c.SetFillColor(m.FillColor());
        m.Customers = m.Customers + 1;
    }
    // Prices change only after the last cell has chosen, so all cells of a frame compare the same
    // prices.
    const std::int32_t prodKost = ProdKostOf(steering.ProdKostPosition());
    const double skalenertrag = static_cast<double>(SkalenertragOf(steering.SkalenPosition()));
    for (auto& m : w.MarktList) m->CalcPrice(prodKost, skalenertrag);
}

void ReferenceFrame(TWorld& w, bool& Done) {
    // A paused world reports Done and leaves distances, prices and picture untouched.
    if (w.Paused != 0) {
        Done = true;
        return;
    }
    Done = false;
    w.WriteDistances();
    TSteering& steering = w.Steering();
    if (steering.MoveMarktChecked()) w.MoveMarkts();
    TCanvas& canvas = w.OffScreen->Canvas();
    ReferenceRedrawCells(w, canvas);
    ReferenceAssignCells(w);
    w.DrawMarkts(canvas);
    TImage& picture = steering.ImagePaint();
    picture.Invalidate();
    BitBlt(picture.Canvas(), 0, 0, w.OffScreen->Width(), w.OffScreen->Height(), canvas, 0, 0, SRCCOPY);
}

}  // namespace orvalis
