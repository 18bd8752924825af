#pragma once

#include <QList>

// The kernel's error counters of a serial line (TIOCGICOUNT), as far as the events report them.
struct LineErrorCounts {
    int breaks = 0;
    int frames = 0;
    int overruns = 0;
    int bufferOverruns = 0;
    int parities = 0;
};

// The communication events between two readings of the modem lines (TIOCM_* bits): a change of
// CTS, DSR or CD, and the ring line coming on.
QList<int> modemLineEvents(int before, int now);
// One event for each kind of error whose counter moved, however far.
QList<int> lineErrorEvents(const LineErrorCounts &before, const LineErrorCounts &now);
