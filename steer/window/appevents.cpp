#include "steer/window/appevents.h"

#include <QCoreApplication>

namespace orvalis {

TApplicationEvents::TApplicationEvents(QObject* parent) : QObject(parent) {
    idle_.setInterval(0);
    connect(&idle_, &QTimer::timeout, this, &TApplicationEvents::Idle);
    if (QCoreApplication* app = QCoreApplication::instance()) app->installEventFilter(this);
    idle_.start();
}

TApplicationEvents::~TApplicationEvents() {
    if (QCoreApplication* app = QCoreApplication::instance()) app->removeEventFilter(this);
}

void TApplicationEvents::Idle() {
    bool Done = true;
    if (OnIdle) OnIdle(this, Done);
    if (Done) idle_.stop();
}

bool TApplicationEvents::eventFilter(QObject* watched, QEvent*) {
    // Any event but the idle timer's own ends the wait.
    if (watched != &idle_ && !idle_.isActive()) idle_.start();
    return false;
}

}  // namespace orvalis
