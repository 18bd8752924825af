#pragma once

#include <QString>

// A process without the administrator's rights, as every ordinary user's program runs: this
// process where it does not run as root, otherwise a child of it that becomes `nobody`. Only such
// a process meets a device's exclusive mode (TIOCEXCL).
namespace Unprivileged {

// Why no such process can be had here; empty when one can.
QString unavailable();

// The system's error number of an opening of `path` for reading and writing by such a process, 0
// when it opened (it is closed again at once), -1 when there is no such process. The device must
// be open to `nobody` too (mode 666), so that only its hold can keep the opening out.
int openError(const QString &path);

} // namespace Unprivileged
