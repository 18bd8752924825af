#pragma once

#include <QString>

class MonitorPane;

// The only writers of the monitor pane. Each keeps the pane bounded, appends at the end and leaves
// the caret after the last character with nothing selected.
namespace ASCII {

// Above 9000 characters drops the first 999 (once per call), then puts the caret at the end.
void TrimMonitor(MonitorPane &pane);
// Bytes 32 to 127 as the character itself, every other byte as "<XX>" in uppercase hexadecimal.
void AppendByte(MonitorPane &pane, quint8 byte);
void AppendText(MonitorPane &pane, const QString &text);

} // namespace ASCII
