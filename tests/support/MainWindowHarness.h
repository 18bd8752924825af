#pragma once

#include "app/FormMarvex.h"
#include "serial/SerialPortControl.h"
#include "support/FakeDevice.h"

#include <QList>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>

class QPushButton;
class ComPortDialog;

// The real main window on the real serial control, whose devices the test plays: every loading
// of the settings window makes a new control, every opening a new FakeDevice at "/fake/ttyF0"
// ("Com1"), the only port there is.
class MainWindowHarness {
public:
    static inline const QString devicePath = QStringLiteral("/fake/ttyF0");

    MainWindowHarness();

    SerialPortControl &comm() const { return *made.last(); }
    // The device of the latest opening.
    FakeDevice &device() const { return *opened; }

    // Clicks "PORT設定" and answers the dialog from inside its modal showing: `answer` runs
    // while it is shown; by default it presses OK.
    void configurePort(const std::function<void(ComPortDialog &)> &answer = pressOK);
    // The device arrives with these bytes, and the control has taken them.
    void receive(const QByteArray &bytes);
    // The device takes nothing more, and the command row's command is sent as often as the
    // transmit queue holds it: the next press is refused whole. The send delimiter is CR, as at
    // start-up.
    void fillTransmitQueue();

    static void pressOK(ComPortDialog &dialog);
    static void pressCancel(ComPortDialog &dialog);
    static QPushButton *button(const ComPortDialog &dialog, const QString &caption);

    QList<QPointer<SerialPortControl>> made;
    QPointer<FakeDevice> opened;
    // The system's error number with which the next openings are refused; 0 opens.
    int refuseOpen = 0;
    std::unique_ptr<FormMarvex> form;
};
