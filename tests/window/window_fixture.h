// Helpers for the window tests: a window made under a chosen locale, its pixels as
// plain colours, and waiting for frames.
#pragma once

#include <QApplication>
#include <QCheckBox>
#include <QImage>
#include <QLocale>
#include <QPushButton>
#include <QTest>
#include <QWidget>

#include <memory>

#include "platform/color.h"
#include "steer/window/appevents.h"
#include "steer/window/facsSteer.h"

namespace orvalis::testing {

// A window made and shown under a default locale, destroyed (and the default locale
// put back) at the end of the scope.
class TWindowUnderTest {
public:
    explicit TWindowUnderTest(const QLocale& locale = QLocale(QLocale::English, QLocale::UnitedStates),
                              bool show = true)
        : previous_(QLocale()) {
        QLocale::setDefault(locale);
        window_ = std::make_unique<TMovePlate>();
        if (show) {
            window_->show();
            window_->activateWindow();
            (void)QTest::qWaitForWindowExposed(window_.get());
        }
    }
    ~TWindowUnderTest() {
        window_.reset();
        QLocale::setDefault(previous_);
    }
    TMovePlate* operator->() const { return window_.get(); }
    TMovePlate& operator*() const { return *window_; }
    TMovePlate* get() const { return window_.get(); }

private:
    QLocale previous_;
    std::unique_ptr<TMovePlate> window_;
};

// What a widget shows, as 0xFFRRGGBB pixels (a grab comes back premultiplied).
inline QImage Shown(QWidget& widget, const QRect& area = QRect()) {
    return widget.grab(area.isNull() ? widget.rect() : area).toImage().convertToFormat(QImage::Format_RGB32);
}

inline TColor ColorAt(const QImage& image, int x, int y) {
    const QRgb p = image.pixel(x, y);
    return RGB(std::uint8_t(qRed(p)), std::uint8_t(qGreen(p)), std::uint8_t(qBlue(p)));
}

// Lets frames run until at least `count` more have run.
inline bool RunFrames(TMovePlate& window, std::uint64_t count, int timeoutMs = 30000) {
    const std::uint64_t target = window.FramesRun() + count;
    return QTest::qWaitFor([&] { return window.FramesRun() >= target; }, timeoutMs);
}

// The same, or until the window rests: with the markets still, every frame that
// would run then repeats the last one.
inline bool RunFramesOrRest(TMovePlate& window, std::uint64_t count, int timeoutMs = 30000) {
    const std::uint64_t target = window.FramesRun() + count;
    return QTest::qWaitFor([&] { return window.FramesRun() >= target || window.Resting(); }, timeoutMs);
}

// Clicks "Pause" and lets the last idle event go by: the application then waits.
inline bool PauseAndSettle(TMovePlate& window) {
    QTest::mouseClick(window.ButtonPause, Qt::LeftButton);
    return window.World().Paused == 1 && QTest::qWaitFor([&] { return window.ApplicationEvents1->Waiting(); });
}

// From a pause, exactly one frame as the idle event runs it, and paused again; no
// event is handled in between. The clicks, as the button raises them, also end a rest.
inline bool RunOneFrameFromPause(TMovePlate& window) {
    window.ButtonPause->click();
    const std::uint64_t before = window.FramesRun();
    bool done = true;
    window.ApplicationEvents1Idle(nullptr, done);
    const bool ran = window.FramesRun() == before + 1;
    window.ButtonPause->click();
    return ran;
}

}  // namespace orvalis::testing
