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

    // How the system refused, as far as the cause goes.
    enum class Refused {
        // For another reason than the device's use.
        Otherwise,
        // For want of permission, which another program's hold may also bring (EACCES, EPERM).
        Denied,
        // The exclusive flag of a program that has the device open, or had it (EBUSY).
        Exclusive,
        // Another program's flock.
        Flock,
    };
    Refused refused() const;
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

// An opening given up because other programs had the device open before it: they would read the
// line too. `dropped` says what that left unsent.
QString sharedDeviceText(int port, const QString &path, const QList<PortHolder> &holders,
                         const QString &dropped);

// Why the opening of a device was refused, as the operator can act on it: its lock file, the
// device is gone, the user may not use it, or other programs hold it. For a refusal that speaks
// of the device's use, it says so even when the holder cannot be seen, and that it is still
// looking while the holders are not known. Empty when the system shows no reason.
QString refusalCause(const PortState &state, OpenRefusal::Refused refused);

// What the port list's tool tip adds about the device: whether this user may use it, its lock
// file, and who holds it, or that this is still being looked for.
QStringList accessLines(const PortState &state);
