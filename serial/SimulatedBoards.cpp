#include "serial/SimulatedBoards.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>

#include <algorithm>
#include <csignal>
#include <tuple>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

using namespace Qt::Literals::StringLiterals;

namespace simulatedboards {

namespace {

// The kernel's device numbers of pseudo-terminal slaves (UNIX98_PTY_SLAVE_MAJOR and the
// majors after it).
constexpr unsigned ptySlaveMajorFirst = 136;
constexpr unsigned ptySlaveMajorLast = 143;
// An entry holds one path; anything longer is not an entry.
constexpr qint64 entryLimit = 64;

bool ownedByUser(const struct stat &info) {
    return info.st_uid == ::geteuid();
}

// The entry's text, read without following a link, from a regular file of the user's.
QByteArray readEntry(const QString &path) {
    const int fd =
        ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return {};
    QByteArray text;
    struct stat info {};
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && ownedByUser(info) &&
        info.st_size <= entryLimit) {
        text.resize(entryLimit + 1);
        const ssize_t got = ::read(fd, text.data(), text.size());
        text.resize(got > 0 ? got : 0);
    }
    ::close(fd);
    return text;
}

// The process runs, as this user.
bool runsAsUser(pid_t pid) {
    if (::kill(pid, 0) != 0)
        return false;
    struct stat info {};
    return ::stat(QFile::encodeName(u"/proc/%1"_s.arg(pid)).constData(), &info) == 0 &&
           ownedByUser(info);
}

// When the process started, in clock ticks since the machine's start (the 22nd field of its
// stat); 0 when it cannot be read.
quint64 startTime(pid_t pid) {
    QFile file(u"/proc/%1/stat"_s.arg(pid));
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    // The name in parentheses may hold blanks and parentheses itself: the fields after it count
    // from its last ')', the third field being the first.
    const QByteArray stat = file.read(4096);
    const QList<QByteArray> fields = stat.mid(stat.lastIndexOf(')') + 1).simplified().split(' ');
    constexpr qsizetype startTimeField = 22 - 3;
    return fields.size() > startTimeField ? fields[startTimeField].toULongLong() : 0;
}

// The process holds the master side of pseudo-terminal number index.
bool holdsMaster(pid_t pid, int index) {
    const QDir fdinfo(u"/proc/%1/fdinfo"_s.arg(pid));
    const QByteArray wanted = "tty-index:\t" + QByteArray::number(index) + '\n';
    for (const QString &fd : fdinfo.entryList(QDir::Files)) {
        QFile file(fdinfo.filePath(fd));
        if (file.open(QIODevice::ReadOnly) && file.read(4096).contains(wanted))
            return true;
    }
    return false;
}

bool isUsersPtySlave(const QString &path) {
    struct stat info {};
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0)
        return false;
    const unsigned deviceMajor = major(info.st_rdev);
    return S_ISCHR(info.st_mode) && ownedByUser(info) && deviceMajor >= ptySlaveMajorFirst &&
           deviceMajor <= ptySlaveMajorLast;
}

} // namespace

QString defaultFolder() {
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && QDir::isAbsolutePath(runtime) && isPrivateFolder(runtime))
        return runtime + u"/marvex-board-sim"_s;
    return u"/tmp/marvex-board-sim-%1"_s.arg(::geteuid());
}

bool isPrivateFolder(const QString &folder) {
    struct stat info {};
    return ::lstat(QFile::encodeName(folder).constData(), &info) == 0 && S_ISDIR(info.st_mode) &&
           ownedByUser(info) && (info.st_mode & 077) == 0;
}

QString entryName(pid_t pid) {
    return u"%1.board"_s.arg(pid);
}

QList<PortDevice> find(const QString &folder) {
    if (!isPrivateFolder(folder))
        return {};
    static const QRegularExpression entryPattern(u"^([1-9][0-9]{0,9})\\.board$"_s);
    static const QRegularExpression slavePattern(u"^/dev/pts/([0-9]{1,6})\n?$"_s);
    struct Board {
        quint64 started;
        pid_t pid;
        PortDevice device;
    };
    QList<Board> boards;
    for (const QString &name : QDir(folder).entryList(QDir::Files | QDir::System)) {
        const QRegularExpressionMatch entry = entryPattern.match(name);
        if (!entry.hasMatch())
            continue;
        const pid_t pid = pid_t(entry.captured(1).toLongLong());
        const QRegularExpressionMatch slave =
            slavePattern.match(QString::fromLatin1(readEntry(folder + u'/' + name)));
        if (pid <= 0 || !slave.hasMatch())
            continue;
        const QString path = slave.captured(0).trimmed();
        if (runsAsUser(pid) && isUsersPtySlave(path) && holdsMaster(pid, slave.captured(1).toInt()))
            boards.append({startTime(pid), pid,
                           PortDevice{path, description(path, pid), QString(), QString()}});
    }
    // A board that starts later comes later, also when its process id is lower after the ids
    // wrapped: the boards listed before keep their port numbers.
    std::sort(boards.begin(), boards.end(), [](const Board &a, const Board &b) {
        return std::tie(a.started, a.pid) < std::tie(b.started, b.pid);
    });
    QList<PortDevice> devices;
    for (const Board &board : std::as_const(boards))
        devices.append(board.device);
    return devices;
}

QString description(const QString &slavePath, pid_t pid) {
    return u"シミュレートされた Marvex ボード（marvex-board-sim、PID %1、疑似端末 %2）"_s.arg(pid)
        .arg(slavePath);
}

} // namespace simulatedboards
