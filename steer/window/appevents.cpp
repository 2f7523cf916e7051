/*
 * Gives the application its idle events from a zero-interval timer. While the timer runs, Idle
 * calls OnIdle; leaving Done true or throwing stops the timer, and eventFilter, installed on the
 * whole application, starts it again at the next event that is not the timer's own. Waiting and
 * Wake read and end that same stopped state.
 */
#include "steer/window/appevents.h"

#include <QCoreApplication>

#include <exception>

#include "steer/window/messages.h"

namespace orvalis {

// Rethrows the exception in flight to sort it by type; with none being handled, the bare throw
// would end the program.
QString CurrentExceptionText() {
    try {
        throw;
    } catch (const std::exception& e) {
        return GermanMessage(QString::fromUtf8(e.what()));
    } catch (...) {
        return QStringLiteral("Unbekannte Ausnahme");
    }
}

TApplicationEvents::TApplicationEvents(QObject* parent) : QObject(parent) {
    idle_.setInterval(0);
    connect(&idle_, &QTimer::timeout, this, &TApplicationEvents::Idle);
    if (QCoreApplication* app = QCoreApplication::instance()) app->installEventFilter(this);
    idle_.start();
}

TApplicationEvents::~TApplicationEvents() {
    if (QCoreApplication* app = QCoreApplication::instance()) app->removeEventFilter(this);
}

void TApplicationEvents::Wake() {
    if (!idle_.isActive()) idle_.start();
}

void TApplicationEvents::Idle() {
    bool Done = true;
    try {
        if (OnIdle) OnIdle(this, Done);
    } catch (...) {
        Done = true;
        const QString message = CurrentExceptionText();
        idle_.stop();
        if (OnException)
            OnException(this, message);
        else
            qWarning("%s", qPrintable(message));
        return;
    }
    if (Done) idle_.stop();
}

bool TApplicationEvents::eventFilter(QObject* watched, QEvent*) {
    // Any event but the idle timer's own ends the wait.
    if (watched != &idle_ && !idle_.isActive()) idle_.start();
    return false;
}

}  // namespace orvalis
