/*
 * Writes each event as one line, made of the time, a direction sign and the text, to standard
 * error, the log file or both. received() and answered() escape their bytes through shown(), while
 * note() passes its words on unchanged. The log's descriptor belongs to the object and is closed
 * with it.
 */
#include "simulator/Transcript.h"

#include <QDateTime>
#include <QFile>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::Literals::StringLiterals;

Transcript::~Transcript() {
    if (m_log >= 0)
        ::close(m_log);
}

bool Transcript::openLog(const QString &path, QString &error) {
    // Not through a link, and without waiting for a reader of a pipe; anything but a plain file
    // is refused once it is open.
    const int fd = ::open(
        QFile::encodeName(path).constData(),
        O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0644);
    if (fd < 0) {
        // Copied at once, since later calls may overwrite errno. ENXIO is what a non-blocking open
        // for writing gives on a pipe without a reader.
        const int cause = errno;
        if (cause == ELOOP)
            error = u"%1 is a symbolic link; name the file itself"_s.arg(path);
        else if (cause == EISDIR)
            error = u"%1 is a folder; name a file in it"_s.arg(path);
        else if (cause == ENXIO)
            error = u"%1 is not a plain file (a pipe or a device)"_s.arg(path);
        else
            error = u"%1: %2"_s.arg(path, QString::fromLocal8Bit(::strerror(cause)));
        return false;
    }
    struct stat info {};
    // A pipe that has a reader, or a device, can open without error, so the type is checked on the
    // descriptor itself.
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        error = u"%1 is not a plain file (a pipe or a device)"_s.arg(path);
        return false;
    }
    // An earlier log is given up only now, so a failed call leaves it in use.
    if (m_log >= 0)
        ::close(m_log);
    m_log = fd;
    m_logPath = path;
    return true;
}

void Transcript::received(const QByteArray &message) {
    if (isKept())
        write('<', shown(message));
}

void Transcript::answered(const QByteArray &answer) {
    if (isKept())
        write('>', shown(answer));
}

void Transcript::note(const QByteArray &text) {
    write('#', text);
}

QByteArray Transcript::shown(const QByteArray &bytes) {
    QByteArray text;
    for (const char c : bytes) {
        // Where char is signed, a byte such as 0x80 would be negative, so it is compared and
        // printed as unsigned. A CR becomes <0D>, padded to two digits.
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x20 && byte < 0x80)
            text += c;
        else
            text += '<' + QByteArray::number(byte, 16).toUpper().rightJustified(2, '0') + '>';
    }
    return text;
}

void Transcript::write(char direction, const QByteArray &text) {
    if (!isKept())
        return;
    const QByteArray line = QDateTime::currentDateTime().toString(Qt::ISODateWithMs).toLatin1() +
                            ' ' + direction + ' ' + text + '\n';
    if (m_verbose)
        std::fwrite(line.constData(), 1, size_t(line.size()), stderr);
    if (m_log < 0)
        return;
    qsizetype done = 0;
    // write() may take only part of the line, so the loop goes on from done; an interrupted call
    // is simply repeated.
    while (done < line.size()) {
        const ssize_t n = ::write(m_log, line.constData() + done, size_t(line.size() - done));
        if (n > 0) {
            done += n;
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        // Told once: the board goes on serving its line.
        if (!m_logFailed)
            std::fprintf(stderr, "marvex-board-sim: the log %s is not written: %s\n",
                         qPrintable(m_logPath), n < 0 ? ::strerror(errno) : "nothing taken");
        // Later lines are still tried; the flag only silences further messages and makes
        // logWritten() false.
        m_logFailed = true;
        return;
    }
}
