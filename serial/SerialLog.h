#pragma once

#include <QLoggingCategory>
#include <QString>

// Where the serial layer tells a user who started the program from a terminal what the status
// label has no room for: why a port would not open, why an open port was lost.
Q_DECLARE_LOGGING_CATEGORY(lcSerial)

// The system's words for an errno value, as the serial layer's messages quote them.
QString systemText(int error);
