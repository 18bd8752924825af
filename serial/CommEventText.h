#pragma once

#include <QString>

// The status text of a communication event: an error text followed by a blank, or a blank
// followed by a line-event text. Empty for the events that show nothing (send and receive).
QString commEventStatusText(int code);
// What the narrow status label cannot hold of an event, for its tool tip and standard error;
// empty for most events.
QString commEventDetail(int code);
