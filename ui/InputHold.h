#pragma once

#include <QObject>

// While it stands, the operator's input to every window of the program is dropped, and the
// pointer shows that the program is busy: for a wait that runs the event loop, so that nothing
// the operator does is handled in the middle of it, and nothing is kept to be replayed after it.
// Painting, timers and the serial line's events go on.
class InputHold final : public QObject {
    Q_OBJECT

public:
    InputHold();
    ~InputHold() override;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
};
