/*
 * Checks two functions that turn a pair of line readings, earlier and later, into a list of event
 * codes. The readings are plain constants, so no serial device is needed. Modem lines are compared
 * as bit masks and error counters field by field. The expected lists are compared as a whole, so a
 * wrong order fails as surely as a missing or extra code.
 */
#include "serial/CommControl.h"
#include "serial/LineEventCodes.h"

#include <QTest>

#include <sys/ioctl.h>

using Codes = QList<int>;

Q_DECLARE_METATYPE(LineErrorCounts)

// Which communication events two readings of a real line give: the modem lines and the
// kernel's error counters, read as the serial control polls them.
class LineEventsTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void modemLines_data() {
        QTest::addColumn<int>("before");
        QTest::addColumn<int>("now");
        QTest::addColumn<Codes>("codes");
        QTest::newRow("nothing changed")
            << (TIOCM_CTS | TIOCM_DSR) << (TIOCM_CTS | TIOCM_DSR) << Codes{};
        QTest::newRow("CTS comes") << 0 << TIOCM_CTS << Codes{CommEventCode::CtsChanged};
        QTest::newRow("CTS goes") << TIOCM_CTS << 0 << Codes{CommEventCode::CtsChanged};
        QTest::newRow("DSR") << TIOCM_CTS << (TIOCM_CTS | TIOCM_DSR)
                             << Codes{CommEventCode::DsrChanged};
        QTest::newRow("CD") << TIOCM_CAR << 0 << Codes{CommEventCode::CdChanged};
        QTest::newRow("ring comes") << 0 << TIOCM_RNG << Codes{CommEventCode::Ring};
        // Ring is reported on its rising edge only, unlike CTS, which gives an event both ways.
        QTest::newRow("ring goes is no event") << TIOCM_RNG << 0 << Codes{};
        QTest::newRow("our own RTS and DTR are no event")
            << 0 << (TIOCM_RTS | TIOCM_DTR) << Codes{};
        // CD drops while CTS, DSR and ring rise, so one pair of readings must give four codes,
        // whichever way each line moved.
        QTest::newRow("several at once, in code order")
            << TIOCM_CAR << (TIOCM_CTS | TIOCM_DSR | TIOCM_RNG)
            << Codes{CommEventCode::CtsChanged, CommEventCode::DsrChanged, CommEventCode::CdChanged,
                     CommEventCode::Ring};
    }

    void modemLines() {
        QFETCH(int, before);
        QFETCH(int, now);
        QTEST(modemLineEvents(before, now), "codes");
    }

    void errorCounters_data() {
        QTest::addColumn<LineErrorCounts>("now");
        QTest::addColumn<Codes>("codes");
        QTest::newRow("no new errors") << LineErrorCounts{1, 2, 3, 4, 5} << Codes{};
        QTest::newRow("a break") << LineErrorCounts{2, 2, 3, 4, 5} << Codes{CommEventCode::Break};
        // The counter goes from 2 to 90, which is 88 new errors, yet one code is expected: the
        // size of the rise doesn't matter.
        QTest::newRow("many framing errors give one event")
            << LineErrorCounts{1, 90, 3, 4, 5} << Codes{CommEventCode::Frame};
        QTest::newRow("overrun") << LineErrorCounts{1, 2, 4, 4, 5} << Codes{CommEventCode::Overrun};
        QTest::newRow("buffer overrun")
            << LineErrorCounts{1, 2, 3, 5, 5} << Codes{CommEventCode::RxOver};
        QTest::newRow("parity") << LineErrorCounts{1, 2, 3, 4, 6} << Codes{CommEventCode::RxParity};
        QTest::newRow("every kind")
            << LineErrorCounts{2, 3, 4, 5, 6}
            << Codes{CommEventCode::Break, CommEventCode::Frame, CommEventCode::Overrun,
                     CommEventCode::RxOver, CommEventCode::RxParity};
    }

    void errorCounters() {
        QFETCH(LineErrorCounts, now);
        // The earlier reading is fixed, so each row is read against 1, 2, 3, 4, 5. The counts
        // start above zero, so a function that looked at totals instead of increases would fail
        // the first row.
        QTEST(lineErrorEvents(LineErrorCounts{1, 2, 3, 4, 5}, now), "codes");
    }
};

QTEST_GUILESS_MAIN(LineEventsTest)
#include "tst_lineeventcodes.moc"
