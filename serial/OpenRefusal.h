#pragma once

#include "serial/PortAccess.h"
#include "serial/device/SerialDevice.h"

#include <QString>
#include <QStringList>

// The operator's sentences about a device that would not open or cannot be used: the one place
// where the facts that the device's opening and PortAccess gather become words.

// The facts of one refused opening.
struct OpenRefusal {
    int port = 0;
    QString path;
    SerialDevice::Step step = SerialDevice::Step::Open;
    // The system's error number of the refusing call.
    int error = 0;
    // What stands at the device and its lock path, and who holds it, as far as known.
    PortState state;
    // The setting the line refused, at SerialDevice::Step::Line.
    QString lineRefusal;

    // The system refused for want of permission, or because another program holds the device.
    bool deniedOrBusy() const;
    // The programs that hold the device are worth looking for: nothing else explains the refusal.
    bool holdersWanted() const;
};

QString openRefusalText(const OpenRefusal &refusal);

// What stands at a device's lock path and what it means for the opening.
QString lockText(const PortLock &lock);

// A program that holds a device: its name and pid.
QString holderText(const PortHolder &holder);

// A release of this program still holds the device after a close that left it to the background.
QString stillReleasingText(int port, const QString &path);

// Why the opening of a device was refused, as the operator can act on it: its lock file, the
// device is gone, the user may not use it, or other programs hold it. `deniedOrBusy` tells that
// the system refused for want of permission or because the device is in use; it then says so
// even when the holder cannot be seen, and that it is still looking while the holders are not
// known. Empty when the system shows no reason.
QString refusalCause(const PortState &state, bool deniedOrBusy);

// What the port list's tool tip adds about the device: whether this user may use it, its lock
// file, and who holds it, or that this is still being looked for.
QStringList accessLines(const PortState &state);
