/*
 * Builds the termios for a line by editing a copy of the one the device holds; the device itself
 * is not touched. Speed, character size and parity each go through a helper, and lineTermios
 * combines their answers with the stop bits and flow control. The caller sets the result on the
 * device and reads it back.
 */
#include "serial/device/LineTermios.h"

#include <array>

namespace {

struct Speed {
    int baud;
    speed_t code;
};

constexpr std::array speeds{
    Speed{50, B50},           Speed{75, B75},           Speed{110, B110},
    Speed{134, B134},         Speed{150, B150},         Speed{200, B200},
    Speed{300, B300},         Speed{600, B600},         Speed{1200, B1200},
    Speed{1800, B1800},       Speed{2400, B2400},       Speed{4800, B4800},
    Speed{9600, B9600},       Speed{19200, B19200},     Speed{38400, B38400},
    Speed{57600, B57600},     Speed{115200, B115200},   Speed{230400, B230400},
    Speed{460800, B460800},   Speed{500000, B500000},   Speed{576000, B576000},
    Speed{921600, B921600},   Speed{1000000, B1000000}, Speed{1152000, B1152000},
    Speed{1500000, B1500000}, Speed{2000000, B2000000}, Speed{2500000, B2500000},
    Speed{3000000, B3000000}, Speed{3500000, B3500000}, Speed{4000000, B4000000},
};

// Only an exact match counts: 9600 gives B9600, while 9601 gives nothing rather than the nearest
// speed.
std::optional<speed_t> speedCode(int baud) {
    for (const Speed &speed : speeds) {
        if (speed.baud == baud)
            return speed.code;
    }
    return std::nullopt;
}

tcflag_t sizeFlag(int dataBits) {
    switch (dataBits) {
    case 5:
        return CS5;
    case 6:
        return CS6;
    case 7:
        return CS7;
    default:
        return CS8;
    }
}

tcflag_t parityFlags(LineSettings::Parity parity) {
    switch (parity) {
    case LineSettings::Parity::None:
        return 0;
    case LineSettings::Parity::Even:
        return PARENB;
    case LineSettings::Parity::Odd:
        return PARENB | PARODD;
    // CMSPAR makes the parity bit constant: 1 together with PARODD (mark), 0 without it (space).
    case LineSettings::Parity::Mark:
        return PARENB | PARODD | CMSPAR;
    case LineSettings::Parity::Space:
        return PARENB | CMSPAR;
    }
    return 0;
}

} // namespace

std::optional<termios> lineTermios(const termios &now, const LineSettings &settings,
                                   int handshaking) {
    const std::optional<speed_t> speed = speedCode(settings.baudRate);
    if (!speed)
        return std::nullopt;
    termios wanted = now;
    ::cfsetispeed(&wanted, *speed);
    ::cfsetospeed(&wanted, *speed);
    // All bits decided below are cleared first, since or-ing alone cannot lower a field: CS7 or-ed
    // onto CS8 stays CS8.
    wanted.c_cflag &= ~tcflag_t(CSIZE | PARENB | PARODD | CMSPAR | CSTOPB | CRTSCTS);
    wanted.c_cflag |= sizeFlag(settings.dataBits) | parityFlags(settings.parity);
    if (settings.stopBits == LineSettings::StopBits::Two)
        wanted.c_cflag |= CSTOPB;
    if (handshaking >= 2)
        wanted.c_cflag |= CRTSCTS;
    // IXANY is not set again, so output stopped by XOFF resumes on XON, not on just any character.
    wanted.c_iflag &= ~tcflag_t(IXON | IXOFF | IXANY | INPCK);
    if ((handshaking & 1) != 0)
        wanted.c_iflag |= IXON | IXOFF;
    if (settings.parity != LineSettings::Parity::None)
        wanted.c_iflag |= INPCK;
    return wanted;
}
