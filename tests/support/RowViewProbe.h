#pragma once

#include <QString>

class CommandRow;
class CommandRowView;

// Reads the widgets of a command row, for the composer's tests.
namespace rowviewprobe {

// The header, then for slots 2 to 5 the shown separator label, list and entry field, as the
// widgets show them.
QString joinedPieces(const CommandRowView &view);
// The first way in which the widgets differ from the row (content, selection, visibility, tool
// tip, place in pixels), or an empty string when they show it exactly.
QString mismatch(const CommandRowView &view, const CommandRow &row);

} // namespace rowviewprobe
