#pragma once

#include <QByteArrayView>
#include <QString>
#include <QStringView>

class MonitorPane;

// The only writers of the monitor pane. Each keeps the pane bounded, appends at the end and leaves
// the caret after the last character with nothing selected.
namespace ASCII {

// Above 9000 characters drops the first 999 (once per call), then puts the caret at the end.
void TrimMonitor(MonitorPane &pane);
// Bytes 32 to 127 as the character itself, every other byte as "<XX>" in uppercase hexadecimal.
void AppendByte(MonitorPane &pane, quint8 byte);
void AppendText(MonitorPane &pane, QStringView text);

// A received piece at once, leaving the pane and `lineOpen` exactly as showing its bytes one by
// one does: for each byte "R: " first where no line is open (AppendText), the byte (AppendByte),
// and CR LF after the end byte (AppendText), each of those calls trimming the pane before it.
void AppendReceived(MonitorPane &pane, QByteArrayView bytes, quint8 endByte, bool &lineOpen);

} // namespace ASCII
