#pragma once

#include "serial/SettingsString.h"

#include <optional>

#include <termios.h>

// The termios form of a line's settings, made from what the device holds now: the speed, the
// character size, the parity, the stop bits, the flow control (`handshaking` 0 none, 1 XON/XOFF,
// 2 RTS/CTS, 3 both) and the parity check of what arrives; everything else stays as it was.
// Nothing for a speed that the system has no code for.
std::optional<termios> lineTermios(const termios &now, const LineSettings &settings,
                                   int handshaking);
