/*
 * Compares two snapshots of a serial line and lists the event codes for what differs, in a fixed
 * order.
 */
#include "serial/LineEventCodes.h"

#include "serial/CommControl.h"

#include <sys/ioctl.h>

QList<int> modemLineEvents(int before, int now) {
    const int changed = before ^ now;
    QList<int> codes;
    if ((changed & TIOCM_CTS) != 0)
        codes << CommEventCode::CtsChanged;
    if ((changed & TIOCM_DSR) != 0)
        codes << CommEventCode::DsrChanged;
    if ((changed & TIOCM_CAR) != 0)
        codes << CommEventCode::CdChanged;
    // Ring counts only when the signal comes on; the other three lines report both directions.
    if ((changed & now & TIOCM_RNG) != 0)
        codes << CommEventCode::Ring;
    return codes;
}

QList<int> lineErrorEvents(const LineErrorCounts &before, const LineErrorCounts &now) {
    QList<int> codes;
    // Any difference gives one code, so counts going from 2 to 5 still report a single break.
    if (now.breaks != before.breaks)
        codes << CommEventCode::Break;
    if (now.frames != before.frames)
        codes << CommEventCode::Frame;
    if (now.overruns != before.overruns)
        codes << CommEventCode::Overrun;
    if (now.bufferOverruns != before.bufferOverruns)
        codes << CommEventCode::RxOver;
    if (now.parities != before.parities)
        codes << CommEventCode::RxParity;
    return codes;
}
