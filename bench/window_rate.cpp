// Frames per second of the steering window: the window as the program shows it,
// with the markets moving, for a number of seconds of its own event loop; then its
// frame count, the rate and the process's peak resident memory. Run it on a display,
// under xvfb-run or with QT_QPA_PLATFORM=offscreen (scripts/rates.sh does all).
//
//   orvalis_window_rate [seconds] [tempo] [auswertung]
//     default 10 s, tempo position 10 (unlimited); "auswertung" opens the evaluation
//     window beside it first
#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QTimer>

#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "steer/window/controls.h"
#include "steer/window/facsSteer.h"
#include "steer/fast/frame_fast.h"
#include "steer/window/scrollbar.h"

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    const double seconds = argc > 1 ? std::atof(argv[1]) : 10.0;
    const int tempo = argc > 2 ? std::atoi(argv[2]) : orvalis::kTempoUnlimited;
    const bool evaluation = argc > 3 && std::strcmp(argv[3], "auswertung") == 0;
    new orvalis::TMovePlate;
    orvalis::MovePlate->show();
    if (evaluation) orvalis::MovePlate->ButtonAuswertung->click();
    orvalis::MovePlate->CB_moveMarkt->setChecked(true);
    orvalis::MovePlate->SB_Tempo->SetPosition(tempo);
    std::uint64_t first = 0;
    QElapsedTimer clock;
    // A second to settle, then the measured stretch.
    QTimer::singleShot(1000, [&] {
        first = orvalis::MovePlate->FramesRun();
        clock.start();
        QTimer::singleShot(int(seconds * 1000), [&] { QApplication::quit(); });
    });
    QApplication::exec();
    const double elapsed = double(clock.nsecsElapsed()) * 1e-9;
    const std::uint64_t frames = orvalis::MovePlate->FramesRun() - first;
    delete orvalis::MovePlate;
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("%s, tempo %d%s: %llu frames in %.2f s, %.0f frames per second (frame path %s), peak resident %.1f MiB\n",
                QGuiApplication::platformName().toUtf8().constData(), tempo,
                evaluation ? ", Auswertung open" : "", static_cast<unsigned long long>(frames),
                elapsed, double(frames) / elapsed, orvalis::FramePathName(orvalis::FastFrameOptionsFromEnvironment().Path),
                double(usage.ru_maxrss) / 1024.0);
    return 0;
}
