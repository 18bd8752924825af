/*
 * Builds numbered test frames and sends them until the line stays full.
 */
#include "support/LineFrames.h"

#include "serial/SerialPortControl.h"

#include <QTest>

QByteArray frame(int number, qsizetype size) {
    QByteArray bytes = QByteArray::number(number).rightJustified(4, '0') + ':';
    // For number 7 the frame starts "0007:", and the first letter, at index 5, is 'A' + 12, an
    // 'M'.
    for (qsizetype i = bytes.size(); i < size - 1; ++i)
        bytes += char('A' + (number + i) % 26);
    return bytes + '\r';
}

QList<QByteArray> fillLine(SerialPortControl &control) {
    QList<QByteArray> taken;
    if (!QTest::qWaitFor([&control] { return !control.checkingHolders(); }, 60000))
        qFatal("the look for other programs on the device did not end");
    for (;;) {
        const qsizetype before = taken.size();
        // Numbering resumes at the count taken, so a refused frame is tried again under its own
        // number.
        for (int number = int(taken.size()); !control.output(frame(number)); ++number)
            taken << frame(number);
        QTest::qWait(100);
        if (taken.size() == before)
            return taken;
    }
}
