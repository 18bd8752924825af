#pragma once

#include "serial/PortDirectory.h"

#include <QList>
#include <QString>

#include <sys/types.h>

// The simulated boards that run for this user (marvex-board-sim), each on a pseudo-terminal of
// its own. A board registers itself with a file in a folder of the user's; since what stands
// there decides which device the program opens, an entry counts only if the folder and the file
// are the user's alone, its process runs as the user and holds the master side of exactly that
// pseudo-terminal, and the path is that pseudo-terminal's slave, a character device of the user's.
namespace simulatedboards {

// $XDG_RUNTIME_DIR/marvex-board-sim, or /tmp/marvex-board-sim-<uid> without a runtime folder.
QString defaultFolder();

// Whether the folder is a directory (not a link) of this user that no one else may enter.
bool isPrivateFolder(const QString &folder);

// The name of a board's entry in the folder.
QString entryName(pid_t pid);

// The boards registered in the folder that pass every check, in the order in which they started.
QList<PortDevice> find(const QString &folder);

// The tool tip's description of a simulated board.
QString description(const QString &slavePath, pid_t pid);

} // namespace simulatedboards
