// The application's idle event. OnIdle runs each time the event queue has run empty.
// It gets Done set to true; a handler that sets it to false gets the next idle event
// as soon as the queue is empty again, so its work runs back to back with the events
// in between. A handler that leaves it true lets the application wait: the next idle
// event follows the next event that arrives (a click, a key, a repaint).
#pragma once

#include <functional>

#include <QObject>
#include <QTimer>

namespace orvalis {

class TApplicationEvents : public QObject {
    Q_OBJECT
public:
    explicit TApplicationEvents(QObject* parent = nullptr);
    ~TApplicationEvents() override;

    std::function<void(QObject* Sender, bool& Done)> OnIdle;

    // True while the application waits for an event before the next idle event.
    bool Waiting() const { return !idle_.isActive(); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Idle();

    // Zero-interval: fires whenever the event loop has handled what was pending.
    QTimer idle_;
};

}  // namespace orvalis
