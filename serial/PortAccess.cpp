#include "serial/PortAccess.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <optional>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

using namespace Qt::Literals::StringLiterals;

namespace {

// A lock file or a /proc entry is a few bytes; nothing longer is read.
constexpr qint64 smallFileLimit = 4096;

QByteArray readUpTo(int fd, qint64 limit) {
    QByteArray bytes(limit, Qt::Uninitialized);
    qint64 got = 0;
    while (got < limit) {
        const ssize_t n = ::read(fd, bytes.data() + got, size_t(limit - got));
        if (n <= 0)
            break;
        got += n;
    }
    bytes.resize(got);
    return bytes;
}

// What a small plain file holds, read without waiting: nothing when the path is no plain file
// (`error` then says why the open failed, or 0 when it opened something else).
struct SmallFile {
    std::optional<QByteArray> content;
    int error = 0;
};

// Lock folders are anyone's: what stands there under a lock file's name may be a link, a device
// or a pipe, and only a plain file is read, without following a link or waiting, and only its
// first 4 KB. /proc is read the same way.
SmallFile readSmallFile(const QString &path) {
    SmallFile file;
    const int fd = ::open(QFile::encodeName(path).constData(),
                          O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        file.error = errno;
        return file;
    }
    struct stat status {};
    if (::fstat(fd, &status) == 0 && S_ISREG(status.st_mode))
        file.content = readUpTo(fd, smallFileLimit);
    ::close(fd);
    return file;
}

// The group database's entries are copied out of the buffers they were read into.
struct UserEntry {
    QByteArray name;
    gid_t gid = 0;
};

struct GroupEntry {
    QByteArray name;
    QList<QByteArray> members;
};

std::optional<UserEntry> findUser(uid_t uid) {
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd *found = nullptr;
    if (::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) != 0 || !found)
        return std::nullopt;
    return UserEntry{found->pw_name, found->pw_gid};
}

std::optional<GroupEntry> findGroup(gid_t gid) {
    std::vector<char> buffer(65536);
    group entry{};
    group *found = nullptr;
    if (::getgrgid_r(gid, &entry, buffer.data(), buffer.size(), &found) != 0 || !found)
        return std::nullopt;
    GroupEntry copy{found->gr_name, {}};
    for (char **member = found->gr_mem; member && *member; ++member)
        copy.members << QByteArray(*member);
    return copy;
}

// Whether the group database names the user as a member of the group.
bool listedInGroup(uid_t uid, gid_t gid) {
    const std::optional<UserEntry> user = findUser(uid);
    if (!user)
        return false;
    if (user->gid == gid)
        return true;
    const std::optional<GroupEntry> group = findGroup(gid);
    return group && group->members.contains(user->name);
}

// The kernel's rule without ACLs: the owner's bits for the owner, the group's bits for a member,
// the others' bits for everyone else.
bool modeAllows(const struct stat &device, const PortUser &user) {
    if (user.uid == 0)
        return true;
    mode_t needed = S_IROTH | S_IWOTH;
    if (device.st_uid == user.uid)
        needed = S_IRUSR | S_IWUSR;
    else if (user.groups.contains(device.st_gid))
        needed = S_IRGRP | S_IWGRP;
    return (device.st_mode & needed) == needed;
}

// The name a device's lock file is made from: "ttyUSB0" for /dev/ttyUSB0, "pts_3" for
// /dev/pts/3, as minicom and QSerialPort name it.
QString lockName(const QString &path) {
    QString name = path.startsWith(u"/dev/"_s) ? path.mid(5) : path;
    name.replace(u'/', u'_');
    return u"LCK.."_s + name;
}

// The pid in a lock file: ASCII digits, padded with blanks, ended by a line break or a NUL (the
// UUCP convention, ten characters and a line break, and QLockFile's first line); the four bytes
// of an int of old programs only when the text does not read as a pid.
std::optional<qint64> lockPid(const QByteArray &content) {
    const qsizetype end = std::find_if(content.cbegin(), content.cend(),
                                       [](char c) { return c == '\n' || c == '\0'; }) -
                          content.cbegin();
    const QByteArray text = content.left(end).trimmed();
    if (!text.isEmpty() && text.size() <= 10 &&
        std::all_of(text.cbegin(), text.cend(), [](char c) { return c >= '0' && c <= '9'; })) {
        const qint64 pid = text.toLongLong();
        return pid > 0 ? std::optional(pid) : std::nullopt;
    }
    if (content.size() == qsizetype(sizeof(int))) {
        int binary = 0;
        std::memcpy(&binary, content.constData(), sizeof binary);
        if (binary > 0)
            return binary;
    }
    return std::nullopt;
}

// The program that QLockFile names on the second line, after the pid; UUCP locks name none.
QString lockedProgram(const QByteArray &content) {
    const QList<QByteArray> lines = content.split('\n');
    return lines.size() > 2 ? QString::fromLocal8Bit(lines[1].trimmed()) : QString();
}

// The kernel keeps only the first 15 bytes of a program's name.
bool sameProgram(const QString &named, const QString &running) {
    return named == running || (running.size() == 15 && named.startsWith(running));
}

QString userName(uid_t uid) {
    const std::optional<UserEntry> user = findUser(uid);
    return user ? QString::fromLocal8Bit(user->name) : QString::number(uid);
}

// Where a link points, read once; empty when what stands there is no link any more.
QString linkTarget(const QByteArray &path) {
    char target[PATH_MAX];
    const ssize_t length = ::readlink(path.constData(), target, sizeof target);
    return length > 0 ? QFile::decodeName(QByteArray(target, length)) : QString();
}

// UNIX98 pseudo-terminal slaves take the majors 136 to 143.
bool isPseudoTerminal(const struct stat &device) {
    return S_ISCHR(device.st_mode) && ::major(device.st_rdev) >= 136 &&
           ::major(device.st_rdev) < 144;
}

// Whether an open file is the device: a character device's number names one device of the
// machine, whichever node it was opened by, but every devpts instance (a container's, another
// mount namespace's) numbers its pseudo-terminals from 0, so there the instance must match too.
bool sameDevice(const struct stat &opened, const struct stat &device) {
    return S_ISCHR(opened.st_mode) && S_ISCHR(device.st_mode) && opened.st_rdev == device.st_rdev &&
           (!isPseudoTerminal(device) || opened.st_dev == device.st_dev);
}

// Whether this process has the device open.
bool thisProcessHasOpen(const struct stat &device) {
    DIR *files = ::opendir("/proc/self/fd");
    if (!files)
        return false;
    bool found = false;
    while (const dirent *file = ::readdir(files)) {
        struct stat opened {};
        if (file->d_name[0] != '.' && ::fstatat(::dirfd(files), file->d_name, &opened, 0) == 0 &&
            sameDevice(opened, device))
            found = true;
    }
    ::closedir(files);
    return found;
}

void addHolder(PortState &state, PortHolder holder) {
    if (std::none_of(state.holders.cbegin(), state.holders.cend(),
                     [&holder](const PortHolder &known) { return known.pid == holder.pid; }))
        state.holders << std::move(holder);
}

} // namespace

PortUser PortUser::thisProcess() {
    PortUser user;
    user.uid = ::geteuid();
    user.groups << ::getegid();
    const int count = ::getgroups(0, nullptr);
    if (count > 0) {
        std::vector<gid_t> groups(count);
        const int got = ::getgroups(count, groups.data());
        for (int i = 0; i < got; ++i) {
            if (!user.groups.contains(groups[i]))
                user.groups << groups[i];
        }
    }
    user.isThisProcess = true;
    return user;
}

PortAccess::PortAccess()
    : PortAccess(PortUser::thisProcess(), u"/proc"_s, systemLockDirs()) {}

PortAccess::PortAccess(PortUser user, QString procRoot, QStringList lockDirs)
    : m_user(std::move(user))
    , m_procRoot(std::move(procRoot))
    , m_lockDirs(std::move(lockDirs)) {}

QStringList PortAccess::systemLockDirs() {
    return {u"/var/lock"_s,         u"/etc/locks"_s, u"/var/spool/locks"_s,
            u"/var/spool/uucp"_s,   u"/tmp"_s,       u"/var/tmp"_s,
            u"/var/lock/lockdev"_s, u"/run/lock"_s,  QDir::tempPath()};
}

PortState PortAccess::inspect(const QString &path) const {
    return inspect(QStringList{path}).constFirst();
}

QList<PortState> PortAccess::inspect(const QStringList &paths) const {
    QList<PortState> states;
    for (const QString &path : paths) {
        PortState state;
        state.path = path;
        struct stat device {};
        const QByteArray native = QFile::encodeName(path);
        if (::stat(native.constData(), &device) == 0) {
            state.exists = true;
            state.permitted = m_user.isThisProcess ? ::faccessat(AT_FDCWD, native.constData(),
                                                                 R_OK | W_OK, AT_EACCESS) == 0
                                                   : modeAllows(device, m_user);
            const std::optional<GroupEntry> group = findGroup(device.st_gid);
            state.group =
                group ? QString::fromLocal8Bit(group->name) : QString::number(device.st_gid);
            state.owner = userName(device.st_uid);
            state.mode = device.st_mode;
            state.pseudoTerminal = isPseudoTerminal(device);
            constexpr mode_t groupBits = S_IRGRP | S_IWGRP;
            state.groupMayUse = (device.st_mode & groupBits) == groupBits;
            state.joinedSinceLogin = !state.permitted && state.groupMayUse &&
                                     !m_user.groups.contains(device.st_gid) &&
                                     listedInGroup(m_user.uid, device.st_gid);
            state.lock = inspectLock(path);
            if (state.lock.verdict == PortLock::Verdict::Held)
                state.holders << PortHolder{state.lock.pid, state.lock.program};
        }
        states << state;
    }
    return states;
}

void PortAccess::findHolders(QList<PortState> &states, std::stop_token stop) const {
    // A device that is gone or no character device has the mode 0 here and matches no open file.
    QList<struct stat> devices;
    for (const PortState &state : std::as_const(states)) {
        struct stat device {};
        if (!state.exists || ::stat(QFile::encodeName(state.path).constData(), &device) != 0 ||
            !S_ISCHR(device.st_mode))
            device = {};
        devices << device;
    }
    if (std::any_of(devices.cbegin(), devices.cend(),
                    [](const struct stat &device) { return S_ISCHR(device.st_mode); }))
        findOpenFiles(states, devices, stop);
    if (stop.stop_requested())
        return;
    for (PortState &state : states) {
        std::sort(state.holders.begin(), state.holders.end(),
                  [](const PortHolder &a, const PortHolder &b) { return a.pid < b.pid; });
        state.holdersKnown = true;
    }
}

QString PortAccess::holderName(qint64 pid) const {
    const QString process = m_procRoot + u'/' + QString::number(pid);
    const QString comm =
        QString::fromLocal8Bit(readSmallFile(process + u"/comm"_s).content.value_or(QByteArray()))
            .trimmed();
    const QByteArray cmdline =
        readSmallFile(process + u"/cmdline"_s).content.value_or(QByteArray());
    const QString program =
        QFileInfo(QString::fromLocal8Bit(cmdline.left(cmdline.indexOf('\0')))).fileName();
    // The kernel keeps only the first 15 bytes of a name; the command line has all of it.
    if (comm.isEmpty() || (program.startsWith(comm) && program.size() > comm.size()))
        return program;
    return comm;
}

void PortAccess::findOpenFiles(QList<PortState> &states, const QList<struct stat> &devices,
                               std::stop_token stop) const {
    DIR *processes = ::opendir(QFile::encodeName(m_procRoot).constData());
    if (!processes)
        return;
    while (const dirent *process = ::readdir(processes)) {
        if (stop.stop_requested())
            break;
        bool numeric = false;
        const qint64 pid = QByteArray(process->d_name).toLongLong(&numeric);
        if (!numeric || pid <= 0)
            continue;
        const QByteArray fdDir = QFile::encodeName(m_procRoot) + '/' + process->d_name + "/fd";
        DIR *files = ::opendir(fdDir.constData());
        if (!files) {
            if (errno == EACCES || errno == EPERM) {
                for (PortState &state : states)
                    state.someHidden = true;
            }
            continue;
        }
        // A process may hold tens of thousands of files: a stop is heeded between any two.
        while (const dirent *file = ::readdir(files)) {
            if (stop.stop_requested())
                break;
            if (file->d_name[0] == '.')
                continue;
            // Only files under /dev are looked at further: sockets, pipes and files elsewhere
            // are no serial devices, and a stat could wait on a slow file system.
            char target[sizeof "/dev/"] = {};
            if (::readlinkat(::dirfd(files), file->d_name, target, sizeof target - 1) !=
                    ssize_t(sizeof target - 1) ||
                std::strcmp(target, "/dev/") != 0)
                continue;
            // stat follows the link to the open file itself, so the device is found whichever
            // name it was opened by.
            struct stat opened {};
            if (::fstatat(::dirfd(files), file->d_name, &opened, 0) != 0)
                continue;
            for (qsizetype i = 0; i < states.size(); ++i) {
                if (sameDevice(opened, devices[i]))
                    addHolder(states[i], {pid, holderName(pid)});
            }
        }
        ::closedir(files);
    }
    ::closedir(processes);
}

QString PortAccess::lockFolder(const QString &name) const {
    // The first readable folder that holds the lock file already or may take it, as QSerialPort
    // chooses.
    for (const QString &dir : m_lockDirs) {
        const QByteArray native = QFile::encodeName(dir);
        if (::access(native.constData(), R_OK) != 0)
            continue;
        if (::access(QFile::encodeName(dir + u'/' + name).constData(), F_OK) == 0 ||
            ::access(native.constData(), W_OK) == 0)
            return dir;
    }
    return {};
}

QString PortAccess::lockPath(const QString &devicePath) const {
    const QString name = lockName(devicePath);
    const QString folder = lockFolder(name);
    return folder.isEmpty() ? QString() : folder + u'/' + name;
}

PortLock PortAccess::inspectLock(const QString &devicePath) const {
    // The opening locks the name it is given, as minicom and QSerialPort do; other programs lock
    // the device's own name.
    QStringList paths{lockPath(devicePath)};
    const QString target = QFileInfo(devicePath).canonicalFilePath();
    if (!target.isEmpty() && lockName(target) != lockName(devicePath))
        paths << lockPath(target);
    PortLock free;
    free.path = paths.constFirst();
    for (const QString &path : std::as_const(paths)) {
        if (path.isEmpty())
            continue;
        PortLock lock = judgeLockFile(path, devicePath);
        if (lock.blocks())
            return lock;
    }
    return free;
}

PortLock PortAccess::judgeLockFile(const QString &path, const QString &devicePath) const {
    PortLock lock;
    lock.path = path;
    const QByteArray native = QFile::encodeName(path);
    struct stat entry {};
    if (::lstat(native.constData(), &entry) != 0) {
        if (errno != ENOENT) {
            lock.verdict = PortLock::Verdict::Blocking;
            lock.finding = PortLock::Finding::Unreadable;
            lock.error = errno;
        }
        return lock;
    }
    lock.owner = entry.st_uid;
    lock.ownerName = userName(entry.st_uid);
    lock.ownedByUser = entry.st_uid == m_user.uid;
    lock.mode = entry.st_mode;
    lock.size = entry.st_size;
    const auto blocking = [&lock](PortLock::Finding finding) {
        lock.verdict = PortLock::Verdict::Blocking;
        lock.finding = finding;
        return lock;
    };
    // Nothing but a plain file is opened: a pipe would hold the reader, a device or a link to one
    // would be read without end.
    if (!S_ISREG(entry.st_mode)) {
        if (S_ISLNK(entry.st_mode))
            lock.linkTarget = linkTarget(native);
        return blocking(PortLock::Finding::NotAFile);
    }
    if (entry.st_size > smallFileLimit)
        return blocking(PortLock::Finding::TooLarge);
    // Opened by its name once more: what stands there may have been swapped since the look.
    const SmallFile file = readSmallFile(path);
    if (file.error != 0) {
        lock.error = file.error;
        return blocking(PortLock::Finding::CannotOpen);
    }
    if (!file.content)
        return blocking(PortLock::Finding::SwappedForNotAFile);
    const QByteArray &content = *file.content;
    lock.size = content.size();

    const std::optional<qint64> pid = lockPid(content);
    if (!pid)
        return blocking(PortLock::Finding::NoPid);
    lock.pid = *pid;
    const auto judged = [&lock](PortLock::Verdict verdict, PortLock::Finding finding) {
        lock.verdict = verdict;
        lock.finding = finding;
        return lock;
    };
    if (*pid == ::getpid()) {
        struct stat device {};
        if (::stat(QFile::encodeName(devicePath).constData(), &device) == 0 &&
            thisProcessHasOpen(device)) {
            lock.program = holderName(*pid);
            return judged(PortLock::Verdict::Held, PortLock::Finding::ThisProgram);
        }
        return judged(PortLock::Verdict::Stale, PortLock::Finding::ThisPidNotOpen);
    }
    struct stat process {};
    if (::stat(QFile::encodeName(m_procRoot + u'/' + QString::number(*pid)).constData(),
               &process) != 0)
        return judged(PortLock::Verdict::Stale, PortLock::Finding::Ended);
    lock.program = holderName(*pid);
    const QString named = lockedProgram(content);
    if (!named.isEmpty() && !lock.program.isEmpty() && !sameProgram(named, lock.program)) {
        lock.namedProgram = named;
        return judged(PortLock::Verdict::Stale, PortLock::Finding::OtherProgram);
    }
    // A program writes its lock as itself: a lock of one user naming another user's program
    // was written by someone else.
    if (process.st_uid != entry.st_uid)
        lock.processOwnerName = userName(process.st_uid);
    return judged(PortLock::Verdict::Held, PortLock::Finding::Running);
}

PortLock PortAccess::clearStale(PortLock lock) const {
    if (lock.verdict != PortLock::Verdict::Stale)
        return lock;
    if (::unlink(QFile::encodeName(lock.path).constData()) == 0 || errno == ENOENT) {
        lock.verdict = PortLock::Verdict::Free;
        lock.removed = true;
        return lock;
    }
    lock.removeError = errno;
    return lock;
}
