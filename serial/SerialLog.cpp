/*
 * Defines the category under which the port control logs messages.
 */
#include "serial/SerialLog.h"

Q_LOGGING_CATEGORY(lcSerial, "marvex.serial")
