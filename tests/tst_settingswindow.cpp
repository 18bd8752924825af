/*
 * Qt Test cases that drive a frmComPort without a window: they set its combo boxes and option
 * values, call its click handlers and check the SerialPortControl behind it. A fresh Fixture per
 * case wires form, control, status timer and TxRx to a device list held in memory and to an opener
 * that hands out a FakeDevice or fails with a chosen error. Choices reach the control only through
 * cmdOK_Click; the result comes back as hideRequested and a status text, or as warningRequested.
 * ComPortOpen and ComPortClose then act on the values the control holds.
 */
#include "serial/PortDirectory.h"
#include "serial/SerialPortControl.h"
#include "serial/StatusTimer.h"
#include "serial/TxRx.h"
#include "serial/frmComPort.h"
#include "support/FakeDevice.h"
#include "support/FakeMonitorPane.h"

#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>

#include <cerrno>

using namespace Qt::Literals::StringLiterals;

namespace {

// Devices that come and go while the program runs.
struct ChangingPortDirectory final : PortDirectory {
    // Returns a copy of the list as it is at the call, so a change to the list shows only to a
    // reader that asks again.
    QList<PortDevice> devices() const override { return list; }
    QList<PortDevice> list;
};

} // namespace

// The code of the settings window against the serial control on fake devices: loading the lists,
// applying them, and opening and closing the port.
class SettingsWindowTest : public QObject {
    Q_OBJECT

    struct Fixture {
        // `ports` devices stand behind Com1 to Com`ports`.
        explicit Fixture(const QString &startSettings = QString(), int ports = 1) {
            // Only Com1 gets a full description; the tool tip test looks for all four of its
            // texts.
            devices->list = {{u"/dev/ttyUSB0"_s, u"USB-Serial"_s, u"Maker"_s, u"A123"_s}};
            // Position in the list decides the port number: with ports = 3 the loop adds
            // /fake/ttyF2 and /fake/ttyF3, which stand behind Com2 and Com3. These carry a path
            // and no other text.
            for (int port = 2; port <= ports; ++port)
                devices->list.append({u"/fake/ttyF%1"_s.arg(port), {}, {}, {}});
            const Device::Opener fake = FakeDevice::opener(device);
            comm = new SerialPortControl(directory, PortAccess(),
                                         [this, fake](const PortAccess &access, const QString &path,
                                                      const Device::Line &line) {
                                             // Checked at each opening and not once at
                                             // construction, so a test can refuse one attempt and
                                             // let the next one through.
                                             if (refuseOpen != 0) {
                                                 Device::Opening refused;
                                                 refused.error = refuseOpen;
                                                 return refused;
                                             }
                                             // Counts only attempts passed on to the fake device;
                                             // a refused one returns earlier and leaves the number
                                             // as it was.
                                             ++openings;
                                             return fake(access, path, line);
                                         });
            // Has to happen before the form is built, because the form selects its entries from
            // the control's settings during construction. With an empty string the control keeps
            // its own start value, 9600,n,8,1.
            if (!startSettings.isEmpty())
                comm->setSettings(startSettings);
            // Ownership of the control passes to the form here. The raw pointer comm stays usable
            // for checks as long as the form lives.
            form = std::make_unique<frmComPort>(std::unique_ptr<CommControl>(comm), directory,
                                                status, txRx);
        }

        // Starting text that the tests compare against to prove that no status was written. The
        // timer's callback overwrites it.
        QString label = u"ステータスの表示"_s;
        FakeMonitorPane pane;
        TxRx txRx{pane};
        // The callback holds this, as the opener does, so a Fixture must stay where it was built.
        StatusTimer status{[this](const QString &text, const QString &) { label = text; }};
        std::shared_ptr<ChangingPortDirectory> devices = std::make_shared<ChangingPortDirectory>();
        // The same object as devices, seen through the read-only interface. The control and the
        // form share it, so a test that edits devices->list changes what both of them find.
        std::shared_ptr<const PortDirectory> directory = devices;
        // Refers to the fake device without owning it and turns null when that device is
        // destroyed. Use it only after a successful opening.
        QPointer<FakeDevice> device;
        int openings = 0;
        int refuseOpen = 0;
        SerialPortControl *comm = nullptr;
        // Declared last so that it is destroyed first: the form, and the control it owns, go while
        // the timer, TxRx and pane they work with still exist.
        std::unique_ptr<frmComPort> form;
    };

private Q_SLOTS:
    void listsAtFirstShowing() {
        Fixture f;
        const frmComPort &form = *f.form;
        // Eight entries are offered although this fixture has a single device: the port list does
        // not depend on what is connected.
        QCOMPARE(form.cboPort.entries, (QStringList{u"Com1"_s, u"Com2"_s, u"Com3"_s, u"Com4"_s,
                                                    u"Com5"_s, u"Com6"_s, u"Com7"_s, u"Com8"_s}));
        QCOMPARE(form.cboPort.text(), u"Com1"_s);
        QCOMPARE(form.cboSpeed.entries,
                 (QStringList{u"300"_s, u"600"_s, u"1200"_s, u"2400"_s, u"4800"_s, u"9600"_s,
                              u"19200"_s, u"38400"_s}));
        QCOMPARE(form.cboSpeed.text(), u"9600"_s);
        QCOMPARE(form.cboDataBits.text(), u"8"_s);
        QVERIFY(!form.cboDataBits.enabled);
        QCOMPARE(form.cboParity.entries, (QStringList{u"Even"_s, u"Odd"_s, u"None"_s}));
        QCOMPARE(form.cboParity.text(), u"None"_s);
        QCOMPARE(form.cboStopBits.entries, (QStringList{u"1"_s, u"2"_s}));
        QCOMPARE(form.cboStopBits.text(), u"1"_s);
        QCOMPARE(form.Combo1.text(), u"Binary"_s);
        QVERIFY(!form.Combo1.enabled);
        QCOMPARE(form.optFlow, 0);
        QCOMPARE(form.FlowIndex, 0);
        QCOMPARE(form.optEcho, 0);
    }

    void portToolTipsNameTheDevice() {
        Fixture f;
        QCOMPARE(f.form->portToolTips.size(), 8);
        const QString first = f.form->portToolTips[0];
        QVERIFY(first.contains(u"/dev/ttyUSB0"_s));
        QVERIFY(first.contains(u"USB-Serial"_s));
        QVERIFY(first.contains(u"Maker"_s));
        QVERIFY(first.contains(u"A123"_s));
        // Com2 has no device behind it here, so its tip names the port but holds no device path.
        QVERIFY(f.form->portToolTips[1].contains(u"Com2"_s));
        QVERIFY(!f.form->portToolTips[1].contains(u"/dev/"_s));
    }

    // Read again, the tool tips tell the devices as they are now; the entries and the operator's
    // pick stay as they were.
    void portToolTipsReadAgainFollowTheDevices() {
        Fixture f;
        f.form->cboPort.index = 1;
        QVERIFY(f.form->portToolTips[1].contains(u"Com2"_s));
        const QStringList entries = f.form->cboPort.entries;
        // The spy is attached after construction, so it counts only the signals of the later
        // readings.
        QSignalSpy changed(f.form.get(), &frmComPort::portToolTipsChanged);

        // The list held one device, so the new one lands at index 1 and belongs to Com2, the port
        // picked above.
        f.devices->list << PortDevice{u"/dev/pts/7"_s, u"Board"_s, QString(), QString()};
        f.form->readDeviceToolTips();
        QCOMPARE(changed.count(), 1);
        QVERIFY(f.form->portToolTips[1].contains(u"/dev/pts/7"_s));
        QCOMPARE(f.form->cboPort.entries, entries);
        QCOMPARE(f.form->cboPort.index, 1);

        // With no devices left there are still eight tips, one for each entry, and none may keep a
        // path from the earlier reading.
        f.devices->list.clear();
        f.form->readDeviceToolTips();
        QCOMPARE(f.form->portToolTips.size(), 8);
        QVERIFY(!f.form->portToolTips.join(u' ').contains(u"/dev/"_s));
        QCOMPARE(f.form->cboPort.index, 1);
    }

    // Each row gives a settings string and the text expected in each box. An empty expected text
    // means that no entry is selected.
    void readingTheSettingsString_data() {
        QTest::addColumn<QString>("settings");
        QTest::addColumn<QString>("speed");
        QTest::addColumn<QString>("parity");
        QTest::addColumn<QString>("dataBits");
        QTest::addColumn<QString>("stopBits");
        QTest::newRow("start value")
            << u"9600,n,8,1"_s << u"9600"_s << u"None"_s << u"8"_s << u"1"_s;
        QTest::newRow("five-digit speed")
            << u"19200,n,8,1"_s << u"19200"_s << u"None"_s << u"8"_s << u"1"_s;
        // The control refuses what this system's serial ports cannot do: it keeps its start value.
        QTest::newRow("1.5 stop bits is refused")
            << u"9600,o,8,1.5"_s << u"9600"_s << u"None"_s << u"8"_s << u"1"_s;
        QTest::newRow("even, two stop bits")
            << u"2400,e,7,2"_s << u"2400"_s << u"Even"_s << u"7"_s << u"2"_s;
        QTest::newRow("odd") << u"300,o,8,1"_s << u"300"_s << u"Odd"_s << u"8"_s << u"1"_s;
        // The control accepts the capital letter, but the form matches parity letters by case, so
        // N finds no entry while n selects None.
        QTest::newRow("upper-case parity selects none")
            << u"9600,N,8,1"_s << u"9600"_s << QString() << u"8"_s << u"1"_s;
        // The control takes 115200, yet the speed list ends at 38400. Only the speed box is left
        // without a selection; the other parts are still read.
        QTest::newRow("speed without entry")
            << u"115200,n,8,1"_s << QString() << u"None"_s << u"8"_s << u"1"_s;
    }

    void readingTheSettingsString() {
        QFETCH(QString, settings);
        Fixture f(settings);
        QTEST(f.form->cboSpeed.text(), "speed");
        QTEST(f.form->cboParity.text(), "parity");
        QTEST(f.form->cboDataBits.text(), "dataBits");
        QTEST(f.form->cboStopBits.text(), "stopBits");
    }

    void okWithoutChanges() {
        Fixture f;
        QSignalSpy hidden(f.form.get(), &frmComPort::hideRequested);
        QSignalSpy warned(f.form.get(), &frmComPort::warningRequested);
        f.form->cmdOK_Click();
        // The start value has a small n. The capital N shows that the string was rebuilt from the
        // boxes and written to the control, even though nothing was changed.
        QCOMPARE(f.comm->settings(), u"9600,N,8,1"_s);
        QCOMPARE(f.comm->commPort(), 1);
        QCOMPARE(f.label, u"ポート設定完了"_s);
        QVERIFY(f.status.isArmed());
        QCOMPARE(hidden.size(), 1);
        QCOMPARE(warned.size(), 0);
    }

    void applyWithChangedValues() {
        Fixture f({}, 3);
        QSignalSpy hidden(f.form.get(), &frmComPort::hideRequested);
        // Indexes count from 0 and port numbers from 1, so index 2 is Com3. The fixture needs
        // three devices for this port to be accepted.
        f.form->cboPort.index = 2;
        f.form->cboSpeed.selectText(u"19200"_s);
        f.form->cboParity.selectText(u"Even"_s);
        f.form->cboStopBits.selectText(u"2"_s);
        f.form->cmdOK_Click();
        QCOMPARE(f.comm->commPort(), 3);
        // The string is put together as speed, first letter of the parity, data bits, stop bits:
        // 19200, Even, 8 and 2 give 19200,E,8,2.
        QCOMPARE(f.comm->settings(), u"19200,E,8,2"_s);
        QCOMPARE(f.comm->inputMode(), 1);
        QCOMPARE(f.comm->handshaking(), 0);
        // The line as it opens, RTS and DTR raised; a receive event for what arrives.
        QVERIFY(f.form->ComPortOpen());
        // Read from what the opener was handed, so it proves that the applied settings reach the
        // device and are not merely stored in the control.
        QCOMPARE(f.device->record()->line.settings.baudRate, 19200);
        QVERIFY(f.device->record()->line.rts);
        QVERIFY(f.device->record()->line.dtr);
        f.txRx.Combo81_Click(0, 2);
        f.device->arrive("OK\r");
        // Received data comes through the event loop, so the check is repeated until it holds or
        // times out. The carriage return appears as <0D>, and the pane ends the line with its own
        // line break.
        QTRY_COMPARE(f.pane.text(), u"R: OK<0D>\r\n"_s);
        QCOMPARE(hidden.size(), 1);
    }

    // Each refusal shows the control's text, writes no status and keeps the dialog shown.
    void refusedApply_data() {
        QTest::addColumn<QString>("refuse");
        QTest::addColumn<int>("portAfter");
        QTest::addColumn<QString>("text");
        QTest::newRow("port number: the old one comes back")
            << u"port"_s << 1 << u"Com3 に対応するシリアル デバイスがありません。"_s;
        QTest::newRow("settings string: the new port number stays")
            << u"settings"_s << 3
            << u"データ ビット 4 はこのシステムのシリアル ポートでは使えません（5 から 8 です）。"_s;
        QTest::newRow("handshaking: the new port number stays")
            << u"handshaking"_s << 3 << u"Handshaking 4 は無効です（0 から 3 です）。"_s;
    }

    void refusedApply() {
        QFETCH(QString, refuse);
        // The port case gets two devices, so that Com3 has none behind it. The other cases need
        // the third device to get past the port number and reach the step they test.
        Fixture f({}, refuse == u"port" ? 2 : 3);
        if (refuse == u"settings")
            f.form->cboDataBits.selectText(u"4"_s);
        else if (refuse == u"handshaking")
            f.form->optFlow_Click(4);
        QSignalSpy hidden(f.form.get(), &frmComPort::hideRequested);
        QSignalSpy warned(f.form.get(), &frmComPort::warningRequested);

        f.form->cboPort.index = 2;
        f.form->cboSpeed.selectText(u"19200"_s);
        f.form->cmdOK_Click();

        QCOMPARE(warned.size(), 1);
        QTEST(warned[0][0].toString(), "text");
        QTEST(f.comm->commPort(), "portAfter");
        QCOMPARE(hidden.size(), 0);
        QCOMPARE(f.label, u"ステータスの表示"_s);
        QVERIFY(!f.status.isArmed());
        // The refused choice is still selected for the operator to change.
        QCOMPARE(f.form->cboPort.text(), u"Com3"_s);
    }

    void malformedSettingsAreRefusedWithTheControlsText() {
        Fixture f;
        QSignalSpy warned(f.form.get(), &frmComPort::warningRequested);
        // Index -1 means no selection, so the speed part of the string is empty and the control
        // refuses it.
        f.form->cboSpeed.index = -1;
        f.form->cmdOK_Click();
        QCOMPARE(warned.size(), 1);
        QVERIFY(!warned[0][0].toString().isEmpty());
        // The small n shows that the old string is still in place and that no part of the refused
        // one was taken over.
        QCOMPARE(f.comm->settings(), u"9600,n,8,1"_s);
    }

    void cancelAppliesNothing() {
        Fixture f;
        QSignalSpy hidden(f.form.get(), &frmComPort::hideRequested);
        f.form->cboSpeed.selectText(u"38400"_s);
        f.form->cmdCancel_Click();
        QCOMPARE(hidden.size(), 1);
        QCOMPARE(f.comm->settings(), u"9600,n,8,1"_s);
        QCOMPARE(f.label, u"ステータスの表示"_s);
        // Cancelling does not reset the boxes: the choice that was not applied stays selected
        // while the control keeps its old settings.
        QCOMPARE(f.form->cboSpeed.text(), u"38400"_s);
    }

    void openAndClose() {
        Fixture f;
        QVERIFY(f.form->ComPortOpen());
        QVERIFY(f.comm->portOpen());
        // An open port is not opened again.
        QVERIFY(f.form->ComPortOpen());
        QCOMPARE(f.openings, 1);
        f.form->ComPortClose();
        QVERIFY(!f.comm->portOpen());
        // Closing a port that is already closed is allowed and changes nothing.
        f.form->ComPortClose();
        QVERIFY(!f.comm->portOpen());
        // Opening and closing write no status text themselves.
        QCOMPARE(f.label, u"ステータスの表示"_s);
    }

    void refusedOpenKeepsThePortClosed() {
        Fixture f;
        f.refuseOpen = EBUSY;
        // The reason goes to standard error and is kept for the caller, which shows it.
        QTest::ignoreMessage(QtWarningMsg,
                             QRegularExpression(u"^Com1（/dev/ttyUSB0）を開けません。"_s));
        QVERIFY(!f.form->ComPortOpen());
        QVERIFY(!f.comm->portOpen());
        QVERIFY2(f.form->openRefusal().startsWith(u"Com1（/dev/ttyUSB0）を開けません。"_s),
                 qPrintable(f.form->openRefusal()));
        QCOMPARE(f.label, u"ステータスの表示"_s);

        f.refuseOpen = 0;
        QVERIFY(f.form->ComPortOpen());
        // A successful opening clears the reason kept from the refusal before it.
        QVERIFY(f.form->openRefusal().isEmpty());
    }
};

// Runs with a core application and no GUI, which still supplies the event loop that the receive
// check waits on.
QTEST_GUILESS_MAIN(SettingsWindowTest)
#include "tst_settingswindow.moc"
