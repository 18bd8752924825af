/*
 * Floods the main window with seeded random bytes from the fake device and works out the expected
 * monitor text alongside. Each loop step draws one action: a received chunk, a new receive
 * delimiter, or a send with a new send delimiter. The same action goes to the form and to the
 * reference in the same order, so the pane's text, the open-line state and the bytes that reached
 * the device can be compared at the end.
 */
#include "monitor/MonitorWidget.h"
#include "serial/TxRx.h"
#include "support/FakeDevice.h"
#include "support/MainWindowHarness.h"
#include "support/MonitorReference.h"

#include <QApplication>
#include <QComboBox>
#include <QPushButton>
#include <QRandomGenerator>
#include <QTest>

using namespace Qt::Literals::StringLiterals;

// A seeded flood through the real receive path into the real pane, with delimiter changes and
// sends mixed in, checked against the monitor procedures worked on a plain string.
class ReceiveStressTest : public QObject {
    Q_OBJECT

    static QByteArray randomBytes(QRandomGenerator &random, qsizetype size) {
        // About 6% of the bytes are line ends, 6% take any value and the rest run from 0x20 to
        // 0x7e.
        static constexpr char ends[] = {'\r', '\n', '\x04'};
        QByteArray bytes(size, Qt::Uninitialized);
        for (char &byte : bytes) {
            const quint32 dice = random.bounded(100);
            if (dice < 6)
                byte = ends[random.bounded(3)];
            else if (dice < 12)
                byte = char(random.bounded(256));
            else
                byte = char(0x20 + random.bounded(0x5f));
        }
        return bytes;
    }

    // The delimiter lists' entries, in their order: CR LF, LF, CR, EOT.
    static QByteArray delimiter(int entry) {
        static const QByteArray delimiters[] = {"\r\n", "\n", "\r", "\x04"};
        return delimiters[entry];
    }

private Q_SLOTS:
    void millionBytesMatchTheReference() {
        MainWindowHarness h;
        h.form->show();
        h.configurePort();
        QTest::mouseClick(h.form->Command4(), Qt::LeftButton);
        QVERIFY(h.comm().portOpen());
        QTRY_VERIFY(!h.comm().checkingHolders());
        MonitorWidget &pane = *h.form->Text2();

        const std::shared_ptr<const FakeDevice::Record> wire = h.device().record();

        // Both lists start at CR.
        MonitorReference reference;
        quint8 endByte = '\r';
        QByteArray sendDelimiter = "\r";
        QByteArray sent;

        // The fixed seed repeats the same run each time. An extra draw anywhere shifts every later
        // choice.
        QRandomGenerator random(20261220);
        qsizetype delivered = 0;
        int step = 0;
        // Only received bytes count towards the million, and the last chunk may overshoot it by up
        // to 4095.
        while (delivered < 1000000) {
            const quint32 dice = random.bounded(100);
            if (dice < 85) {
                const QByteArray bytes = randomBytes(random, 1 + random.bounded(4096));
                delivered += bytes.size();
                h.receive(bytes);
                for (const char byte : bytes)
                    reference.receivedByte(quint8(byte), endByte);
            } else if (dice < 93) {
                const int entry = int(random.bounded(4));
                h.form->Combo81(0)->setCurrentIndex(entry);
                // The reference ends a received line on one byte, the delimiter's last: CR LF
                // gives LF, just as the LF entry does.
                endByte = quint8(delimiter(entry).back());
            } else {
                const int entry = int(random.bounded(4));
                h.form->Combo81(1)->setCurrentIndex(entry);
                sendDelimiter = delimiter(entry);
                const QString line = h.form->row().Label4();
                QVERIFY2(QStringView(line).toLatin1().size() == line.size(), qPrintable(line));
                const QByteArray frame = line.toLatin1() + sendDelimiter;
                QTest::mouseClick(h.form->Command2(), Qt::LeftButton);
                sent += frame;
                // The monitor shows the frame with its own delimiter, then a CR LF besides.
                reference.appendText(u"S: "_s);
                for (const char byte : frame)
                    reference.appendByte(quint8(byte));
                reference.appendText(u"\r\n"_s);
            }
            QVERIFY2(pane.length() <= 9004, qPrintable(QString::number(pane.length())));
            // Events are run here once in 16 steps, so that work from several steps can pile up.
            if (++step % 16 == 0)
                QApplication::processEvents();
        }
        // The device takes bytes while events run, hence the wait. The comparison covers order as
        // well as content.
        QTRY_COMPARE(wire->taken, sent);
        QCOMPARE(h.form->txRx().RxLineOpen(), reference.lineOpen());
        QCOMPARE(pane.text(), reference.text());
    }
};

QTEST_MAIN(ReceiveStressTest)
#include "tst_receivestress.moc"
