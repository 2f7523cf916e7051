// Takes a screenshot of the steering window and the evaluation window side by side,
// as a user sees them with the markets moving, one market selected, the numbers shown
// and the pointer over the picture. Run it on a display or under xvfb-run with a
// screen of at least 1440 x 880 (scripts/screenshot.sh does so).
//
//   orvalis_window_shot FILE.png [frames]   (default 400 frames)
#include <QApplication>
#include <QCheckBox>
#include <QCursor>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <QTest>

#include <cstdio>
#include <cstdlib>

#include "steer/window/auswertung.h"
#include "steer/window/controls.h"
#include "steer/window/facsSteer.h"
#include "steer/window/scrollbar.h"

using namespace orvalis;

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: orvalis_window_shot FILE.png [frames]\n");
        return 2;
    }
    const int frames = argc > 2 ? std::atoi(argv[2]) : 400;
    auto* plate = new TMovePlate;
    plate->show();
    plate->SB_Skalen->SetPosition(60);
    plate->CB_moveMarkt->setChecked(true);
    plate->ButtonAuswertung->click();
    TAuswertung& eval = *plate->Auswertung();
    (void)QTest::qWaitForWindowExposed(&eval);
    if (!QTest::qWaitFor([&] { return plate->FramesRun() >= std::uint64_t(frames); }, 120000)) return 1;
    plate->ButtonPause->click();
    // The largest market selected, the numbers shown, the pointer on a cell near it.
    const int top = plate->Record().Metrics().Latest().Metrics.TopMarket;
    eval.Select(top);
    eval.CB_Nummern->setChecked(true);
    const TAgent& m = *plate->World().MarktList[std::size_t(top)];
    const QPoint over(m.PositionX() + 30, m.PositionY() + 20);
    QTest::mouseMove(plate->ImagePaint, over);
    QCursor::setPos(plate->ImagePaint->mapToGlobal(over));
    QTest::qWait(500);
    eval.Refresh();
    QTest::qWait(300);
    const QRect both = plate->frameGeometry().united(eval.frameGeometry());
    const QImage shot = plate->screen()->grabWindow(0, both.x(), both.y(), both.width(), both.height()).toImage();
    if (!shot.save(QString::fromLocal8Bit(argv[1]))) return 1;
    delete plate;
    return 0;
}
