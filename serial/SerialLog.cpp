/*
 * Defines the serial log category and words errno values through strerror.
 */
#include "serial/SerialLog.h"

#include <cstring>

Q_LOGGING_CATEGORY(lcSerial, "marvex.serial")

QString systemText(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}
