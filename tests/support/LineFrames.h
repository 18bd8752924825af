#pragma once

#include <QByteArray>
#include <QList>

class SerialPortControl;

// Frames of a command's size, each one different, so that a cut, doubled or swapped frame shows.
QByteArray frame(int number, qsizetype size = 253);

// A pseudo-terminal whose far end does not read takes more for a while after it first refuses,
// as the kernel moves what it holds to the far end's side: sends until it takes nothing more,
// as a board that stopped reading leaves the line; returns the frames the control took. Frames go
// out only once the opening's look for other programs on the device has ended: it is waited for
// first, however long the machine's /proc takes.
QList<QByteArray> fillLine(SerialPortControl &control);
