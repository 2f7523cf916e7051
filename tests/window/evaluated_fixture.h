// A window on German settings, paused, its evaluation window open, at frame 0 of the
// program's own start: the fixture of the evaluation window's tests.
#pragma once

#include <QLocale>
#include <QPushButton>

#include "steer/window/auswertung.h"
#include "window_fixture.h"

namespace orvalis::testing {

struct TEvaluatedWindow {
    TEvaluatedWindow() : w(QLocale(QLocale::German, QLocale::Germany)) {
        w->ButtonPause->click();
        w->ButtonAuswertung->click();
        eval = w->Auswertung();
        w->ButtonNeustart->click();
    }
    TWindowUnderTest w;
    TAuswertung* eval = nullptr;
};

}  // namespace orvalis::testing
