#pragma once

#include <QString>
#include <QStringList>

class CommandRow;

// Reads a command row as the operator sees it, slot by slot, for the composer's tests.
namespace rowprobe {

// The header, then for slots 2 to 5 the shown separator, list and entry field, in that order.
QString joinedPieces(const CommandRow &row);
// For slots 2 to 5: "L" a list is shown, "F" an entry field, "." neither, "B" both.
QString slotKinds(const CommandRow &row);
// For slots 2 to 5: "_" a shown blank, "," a shown comma, "." no separator, "?" anything else.
QString separators(const CommandRow &row);
// For slots 2 to 5: the tool tip of the shown list or entry field, empty when neither is shown.
QStringList toolTips(const CommandRow &row);
// What is shown and where, without the values picked or typed: one line per slot.
QString describeLayout(const CommandRow &row);
// The picks and texts of the shown lists and fields: one line per slot.
QString describeValues(const CommandRow &row);

// Picks the entry with this text in Combo6(slot) as the program does; false if there is none.
bool pick(CommandRow &row, int slot, const QString &entry);
// Picks path[0] in slot 1, path[1] in slot 2 and so on.
bool follow(CommandRow &row, const QStringList &path);

} // namespace rowprobe
