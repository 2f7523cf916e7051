// The application's idle event. OnIdle runs each time the event queue has run empty.
// It gets Done set to true; a handler that sets it to false gets the next idle event
// as soon as the queue is empty again, so its work runs back to back with the events
// in between. A handler that leaves it true lets the application wait: the next idle
// event follows the next event that arrives (a click, a key, a repaint).
//
// An exception that leaves OnIdle ends that idle event: its text goes to OnException
// and the application waits for the next event, as if Done had been left true.
#pragma once

#include <functional>

#include <QObject>
#include <QString>
#include <QTimer>

namespace orvalis {

// The text of the exception being handled, for a report: what() of a standard
// exception. Call it only inside a catch block.
QString CurrentExceptionText();

class TApplicationEvents : public QObject {
    Q_OBJECT
public:
    explicit TApplicationEvents(QObject* parent = nullptr);
    ~TApplicationEvents() override;

    std::function<void(QObject* Sender, bool& Done)> OnIdle;
    std::function<void(QObject* Sender, const QString& Message)> OnException;

    // True while the application waits for an event before the next idle event.
    bool Waiting() const { return !idle_.isActive(); }
    // Ends a wait: the next idle event follows as soon as the queue is empty.
    void Wake();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Idle();

    // Zero-interval: fires whenever the event loop has handled what was pending.
    QTimer idle_;
};

}  // namespace orvalis
