/*
 * Announces the slave's path in a file named for this process, inside a private folder, and takes
 * the file away on destruction. add() settles the folder first, then writes a temporary file and
 * renames it; the destructor goes by m_entry.
 */
#include "simulator/BoardRegistration.h"

#include "serial/SimulatedBoards.h"

#include <QFile>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::Literals::StringLiterals;

BoardRegistration::~BoardRegistration() {
    remove();
}

bool BoardRegistration::add(const QString &folder, const QString &slavePath, QString &error) {
    const QByteArray folderName = QFile::encodeName(folder);
    // EEXIST passes for whatever already has that name, even a plain file, so the
    // isPrivateFolder() check below decides whether it can be used.
    if (::mkdir(folderName.constData(), 0700) != 0 && errno != EEXIST) {
        error = u"cannot make %1: %2"_s.arg(folder, QString::fromLocal8Bit(::strerror(errno)));
        return false;
    }
    if (!simulatedboards::isPrivateFolder(folder)) {
        error = u"%1 is not a folder of this user's alone (mode 0700)"_s.arg(folder);
        return false;
    }
    const QString entry = folder + u'/' + simulatedboards::entryName(::getpid());
    const QString written = entry + u".new"_s;
    const QByteArray writtenName = QFile::encodeName(written);
    ::unlink(writtenName.constData());
    // O_EXCL refuses a name that exists, which is why a leftover .new file is unlinked first.
    const int fd =
        ::open(writtenName.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        error = u"cannot write %1: %2"_s.arg(written, QString::fromLocal8Bit(::strerror(errno)));
        return false;
    }
    const QByteArray text = QFile::encodeName(slavePath) + '\n';
    const bool complete = ::write(fd, text.constData(), size_t(text.size())) == text.size();
    ::close(fd);
    // Renamed into place, so that a reader never sees half an entry.
    if (!complete || ::rename(writtenName.constData(), QFile::encodeName(entry).constData()) != 0) {
        error = u"cannot write %1: %2"_s.arg(entry, QString::fromLocal8Bit(::strerror(errno)));
        ::unlink(writtenName.constData());
        return false;
    }
    // Set only after the rename, so a failed add() gives the destructor nothing new to unlink.
    m_entry = entry;
    return true;
}

void BoardRegistration::remove() {
    if (!m_entry.isEmpty())
        ::unlink(QFile::encodeName(m_entry).constData());
    m_entry.clear();
}
