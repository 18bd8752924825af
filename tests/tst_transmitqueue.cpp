/*
 * Fills a queue, hands its bytes to a fake device through a sink, and checks what reached the wire
 * against the byte count, the frame count and the progress left behind. The device's room sets how
 * far each write gets, so a test writes, changes the room, and writes again to carry on from where
 * the queue stopped. Test functions ending in _data supply the rows for the test of the same name.
 */
#include "serial/TransmitQueue.h"

#include <QTest>

// The transmit queue against sinks that take what a device takes: all of it, a few bytes at a
// time, nothing, or a failure part way.
class TransmitQueueTest : public QObject {
    Q_OBJECT

    // A device with a fixed room that the far end empties; it records every call.
    struct Device {
        // With the default room of 0 the device takes nothing until a test gives it room.
        explicit Device(qsizetype room = 0)
            : room(room) {}

        qsizetype room;
        QByteArray wire;
        // One entry for each call that did not fail, including calls that took no byte.
        QList<bool> starts;
        // Stays in force until the test clears it, so each call in between fails.
        bool failNext = false;

        // The sink keeps a pointer to this device, so the device has to outlive it.
        TransmitQueue::Sink sink() {
            return [this](const char *data, qint64 length, bool startsFrame) -> qint64 {
                // Fails before anything is recorded, so a failed call leaves starts, wire and room
                // as they were.
                if (failNext)
                    return -1;
                starts << startsFrame;
                // With room 2 and "abc" offered this takes 2, and the next call gets 0, which ends
                // the turn as Waiting.
                const qint64 taken = std::min<qint64>(length, room);
                wire.append(data, taken);
                room -= taken;
                return taken;
            };
        }
    };

private Q_SLOTS:
    void takesWholeOrNothing() {
        TransmitQueue queue(10);
        QVERIFY(queue.push("abcd"));
        QVERIFY(queue.push("efghij"));
        // 4 + 6 = 10 bytes: a queue filled exactly to its limit still accepts the frame.
        QCOMPARE(queue.bytes(), 10);
        QVERIFY(!queue.push("k"));
        QCOMPARE(queue.frames(), 2);
        QCOMPARE(queue.bytes(), 10);
        // A frame larger than the whole queue never fits.
        TransmitQueue empty(10);
        QVERIFY(!empty.push(QByteArray(11, 'x')));
        QVERIFY(empty.isEmpty());
    }

    void handsOnInOrder_data() {
        QTest::addColumn<qsizetype>("roomPerTurn");
        // The frames have 5 + 18 + 7 = 30 bytes, so the rows need 1, 10 and 30 turns.
        QTest::newRow("the device takes everything") << qsizetype(1000);
        QTest::newRow("a partial write on every frame") << qsizetype(3);
        QTest::newRow("one byte at a time") << qsizetype(1);
    }

    void handsOnInOrder() {
        QFETCH(qsizetype, roomPerTurn);
        TransmitQueue queue(100);
        const QList<QByteArray> frames{"*RST\r", ":OUTPUT BYTE0,255\r", "*IDN?\r\n"};
        for (const QByteArray &frame : frames)
            QVERIFY(queue.push(frame));

        Device device;
        QList<QByteArray> started;
        const auto starts = [&started](const QByteArray &frame) { started << frame; };
        TransmitQueue::Progress progress = TransmitQueue::Progress::Waiting;
        // The limit of 100 turns keeps a queue that stalls from hanging the test; the check for
        // Drained after the loop then fails.
        for (int turn = 0; turn < 100 && progress != TransmitQueue::Progress::Drained; ++turn) {
            device.room = roomPerTurn;
            progress = queue.writeTo(device.sink(), starts);
            QVERIFY(progress != TransmitQueue::Progress::Failed);
            // Room freed by what the device took is room for new frames.
            QCOMPARE(queue.bytes() + device.wire.size(), frames.join().size());
            // A frame is told once, as soon as its first byte is on the wire.
            qsizetype onWire = 0;
            // Counts the frames whose first byte has gone out. With 6 bytes on the wire, offset
            // goes 0, 5, 23 and onWire ends at 2; with 5 bytes it ends at 1, as the second frame
            // has not begun.
            for (qsizetype offset = 0; onWire < frames.size() && offset < device.wire.size();)
                offset += frames[onWire++].size();
            QCOMPARE(started, frames.first(onWire));
        }
        QCOMPARE(progress, TransmitQueue::Progress::Drained);
        QCOMPARE(device.wire, frames.join());
        QVERIFY(queue.isEmpty());
    }

    void startsOnlyAtFrameBoundaries() {
        TransmitQueue queue;
        queue.push("abc");
        queue.push("de");
        Device device{2};
        QCOMPARE(queue.writeTo(device.sink()), TransmitQueue::Progress::Waiting);
        // "ab" is out and "c" is still queued, so the front frame is begun but not finished.
        QVERIFY(queue.frontStarted());
        device.room = 10;
        QCOMPARE(queue.writeTo(device.sink()), TransmitQueue::Progress::Drained);
        // "ab", then nothing taken, then "c", then "de".
        QCOMPARE(device.starts, (QList<bool>{true, false, false, true}));
    }

    void aFailureKeepsWhatWasNotTaken() {
        TransmitQueue queue;
        queue.push("abc");
        Device device{1};
        queue.writeTo(device.sink());
        device.failNext = true;
        QCOMPARE(queue.writeTo(device.sink()), TransmitQueue::Progress::Failed);
        // "a" went out before the failure; "bc" has to stay for the next write.
        QCOMPARE(queue.bytes(), 2);
        device.failNext = false;
        device.room = 10;
        QCOMPARE(queue.writeTo(device.sink()), TransmitQueue::Progress::Drained);
        QCOMPARE(device.wire, QByteArray("abc"));
    }

    void dropsOnlyFramesNotBegun_data() {
        QTest::addColumn<qsizetype>("room");
        QTest::addColumn<qsizetype>("dropped");
        QTest::addColumn<QByteArray>("left");
        // The columns are the bytes taken before the drop, the number of frames dropped, and what
        // still goes out afterwards.
        QTest::newRow("nothing begun") << qsizetype(0) << qsizetype(3) << QByteArray();
        // "ab" is on the wire, so "c" has to follow or the far end would see a broken frame; "de"
        // and "fgh" go.
        QTest::newRow("first frame begun") << qsizetype(2) << qsizetype(2) << QByteArray("c");
        // "de" was offered but no byte of it was taken, so it counts as not begun.
        QTest::newRow("first frame gone") << qsizetype(3) << qsizetype(2) << QByteArray();
    }

    void dropsOnlyFramesNotBegun() {
        QFETCH(qsizetype, room);
        TransmitQueue queue;
        queue.push("abc");
        queue.push("de");
        queue.push("fgh");
        Device device{room};
        queue.writeTo(device.sink());
        QTEST(queue.dropUnstarted(), "dropped");
        device.room = 100;
        queue.writeTo(device.sink());
        // Skips the bytes that went out before the drop.
        QTEST(device.wire.mid(room), "left");
        QVERIFY(queue.isEmpty());
    }
};

QTEST_APPLESS_MAIN(TransmitQueueTest)
#include "tst_transmitqueue.moc"
