#include "serial/PortAccess.h"

#include <QFile>
#include <QFileInfo>
#include <QSet>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::Literals::StringLiterals;

namespace {

// A lock file or a /proc entry is a few bytes; nothing longer is read.
constexpr qint64 smallFileLimit = 4096;

// Lock folders such as /tmp are anyone's: what stands there under a lock file's name may be a
// link, a device or a pipe, and only a plain file is read, without waiting.
QByteArray readSmallFile(const QString &path) {
    const int fd = ::open(QFile::encodeName(path).constData(),
                          O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return {};
    QByteArray bytes;
    struct stat status {};
    if (::fstat(fd, &status) == 0 && S_ISREG(status.st_mode)) {
        bytes.resize(smallFileLimit);
        const ssize_t got = ::read(fd, bytes.data(), size_t(bytes.size()));
        bytes.resize(got > 0 ? got : 0);
    }
    ::close(fd);
    return bytes;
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
// /dev/pts/3, as QSerialPort names it.
QString lockName(const QString &path) {
    QString name = path.startsWith(u"/dev/"_s) ? path.mid(5) : path;
    name.replace(u'/', u'_');
    return u"LCK.."_s + name;
}

// The pid in a lock file: ASCII digits, padded with blanks, on the first line (UUCP style and
// QLockFile), or the four bytes of an int from old programs.
qint64 lockPid(const QByteArray &content) {
    bool ok = false;
    const qint64 pid = content.left(content.indexOf('\n')).trimmed().toLongLong(&ok);
    if (ok)
        return pid > 0 ? pid : 0;
    if (content.size() == qsizetype(sizeof(int))) {
        int binary = 0;
        std::memcpy(&binary, content.constData(), sizeof binary);
        return binary > 0 ? binary : 0;
    }
    return 0;
}

QString holderText(const PortHolder &holder) {
    if (holder.name.isEmpty())
        return u"PID %1"_s.arg(holder.pid);
    return u"%1（PID %2）"_s.arg(holder.name).arg(holder.pid);
}

QString holdersText(const QList<PortHolder> &holders) {
    QStringList texts;
    for (const PortHolder &holder : holders)
        texts << holderText(holder);
    return texts.join(u"、"_s);
}

QString modeText(const PortState &state) {
    return u"所有者 %1、グループ %2、モード %3"_s.arg(state.owner, state.group)
        .arg(state.mode & 07777, 4, 8, QChar(u'0'));
}

// A group that the operator can be told to join: one whose members may use the device, and
// not the administrator's own.
bool groupToJoin(const PortState &state) {
    return state.groupMayUse && state.group != u"root"_s && state.group != u"0"_s;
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
    return {u"/var/lock"_s,
            u"/run/lock"_s,
            u"/var/spool/locks"_s,
            u"/var/spool/uucp"_s,
            u"/etc/locks"_s,
            u"/var/lock/lockdev"_s,
            u"/tmp"_s,
            u"/var/tmp"_s};
}

PortState PortAccess::inspect(const QString &path) const {
    return inspect(QStringList{path}).constFirst();
}

QList<PortState> PortAccess::inspect(const QStringList &paths) const {
    QList<PortState> states;
    QList<dev_t> devices;
    for (const QString &path : paths) {
        PortState state;
        state.path = path;
        struct stat device {};
        const QByteArray native = QFile::encodeName(path);
        dev_t rdev = 0;
        if (::stat(native.constData(), &device) == 0) {
            state.exists = true;
            state.permitted = m_user.isThisProcess ? ::faccessat(AT_FDCWD, native.constData(),
                                                                 R_OK | W_OK, AT_EACCESS) == 0
                                                   : modeAllows(device, m_user);
            const std::optional<GroupEntry> group = findGroup(device.st_gid);
            state.group =
                group ? QString::fromLocal8Bit(group->name) : QString::number(device.st_gid);
            const std::optional<UserEntry> owner = findUser(device.st_uid);
            state.owner =
                owner ? QString::fromLocal8Bit(owner->name) : QString::number(device.st_uid);
            state.mode = device.st_mode;
            constexpr mode_t groupBits = S_IRGRP | S_IWGRP;
            state.groupMayUse = (device.st_mode & groupBits) == groupBits;
            state.joinedSinceLogin = !state.permitted && state.groupMayUse &&
                                     !m_user.groups.contains(device.st_gid) &&
                                     listedInGroup(m_user.uid, device.st_gid);
            if (S_ISCHR(device.st_mode))
                rdev = device.st_rdev;
        }
        states << state;
        devices << rdev;
    }
    if (std::any_of(devices.cbegin(), devices.cend(), [](dev_t rdev) { return rdev != 0; })) {
        findOpenFiles(states, devices);
        findLockFiles(states);
    }
    for (PortState &state : states) {
        std::sort(state.holders.begin(), state.holders.end(),
                  [](const PortHolder &a, const PortHolder &b) { return a.pid < b.pid; });
    }
    return states;
}

QString PortAccess::holderName(qint64 pid) const {
    const QString process = m_procRoot + u'/' + QString::number(pid);
    const QString comm = QString::fromLocal8Bit(readSmallFile(process + u"/comm"_s)).trimmed();
    const QByteArray cmdline = readSmallFile(process + u"/cmdline"_s);
    const QString program =
        QFileInfo(QString::fromLocal8Bit(cmdline.left(cmdline.indexOf('\0')))).fileName();
    // The kernel keeps only the first 15 bytes of a name; the command line has all of it.
    if (comm.isEmpty() || (program.startsWith(comm) && program.size() > comm.size()))
        return program;
    return comm;
}

void PortAccess::findOpenFiles(QList<PortState> &states, const QList<dev_t> &devices) const {
    DIR *processes = ::opendir(QFile::encodeName(m_procRoot).constData());
    if (!processes)
        return;
    while (const dirent *process = ::readdir(processes)) {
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
        while (const dirent *file = ::readdir(files)) {
            if (file->d_name[0] == '.')
                continue;
            // Only files under /dev are looked at further: sockets, pipes and files elsewhere
            // are no serial devices, and a stat could wait on a slow file system.
            char target[sizeof "/dev/"] = {};
            if (::readlinkat(::dirfd(files), file->d_name, target, sizeof target - 1) !=
                    ssize_t(sizeof target - 1) ||
                std::strcmp(target, "/dev/") != 0)
                continue;
            // stat follows the link to the open file itself, so the device is found by its
            // number, whichever name it was opened by.
            struct stat opened {};
            if (::fstatat(::dirfd(files), file->d_name, &opened, 0) != 0 ||
                !S_ISCHR(opened.st_mode))
                continue;
            for (qsizetype i = 0; i < states.size(); ++i) {
                if (devices[i] != 0 && opened.st_rdev == devices[i])
                    addHolder(states[i], {pid, holderName(pid)});
            }
        }
        ::closedir(files);
    }
    ::closedir(processes);
}

void PortAccess::findLockFiles(QList<PortState> &states) const {
    QSet<QString> seenDirs;
    for (const QString &dir : m_lockDirs) {
        // /var/lock is often a link to /run/lock: each directory is read once.
        const QString canonical = QFileInfo(dir).canonicalFilePath();
        if (canonical.isEmpty() || seenDirs.contains(canonical))
            continue;
        seenDirs.insert(canonical);
        for (PortState &state : states) {
            if (!state.exists)
                continue;
            QStringList names{lockName(state.path)};
            const QString target = QFileInfo(state.path).canonicalFilePath();
            if (!target.isEmpty() && lockName(target) != names.constFirst())
                names << lockName(target);
            for (const QString &name : std::as_const(names)) {
                const qint64 pid = lockPid(readSmallFile(canonical + u'/' + name));
                // A lock whose program has ended holds nothing.
                if (pid > 0 && QFileInfo::exists(m_procRoot + u'/' + QString::number(pid)))
                    addHolder(state, {pid, holderName(pid)});
            }
        }
    }
}

QString refusalCause(const PortState &state, bool deniedOrBusy) {
    if (!state.exists)
        return u"デバイスが見つかりません（取り外されたか、接続されていません）。"_s;
    if (!state.permitted) {
        if (state.joinedSinceLogin) {
            return u"このデバイスを使えるのはグループ %1 の利用者だけです。グループ %1 には追加済みですが、ログインし直すまで有効になりません。"_s
                .arg(state.group);
        }
        if (groupToJoin(state)) {
            return u"このデバイスを使えるのはグループ %1 の利用者だけです。sudo usermod -aG %1 $USER を実行してから、ログインし直してください。"_s
                .arg(state.group);
        }
        return u"このデバイスを使う権限がありません（%1）。"_s.arg(modeText(state));
    }
    if (!state.holders.isEmpty())
        return u"ほかのプログラムが使用中です: %1。"_s.arg(holdersText(state.holders));
    if (!deniedOrBusy)
        return {};
    if (state.someHidden) {
        return u"ほかのプログラムが使用中のようですが、どのプログラムかは分かりません（ほかの利用者のプログラムは調べられません）。"_s;
    }
    return u"ほかのプログラムが使用中のようですが、どのプログラムかは分かりません。"_s;
}

QStringList accessLines(const PortState &state) {
    if (!state.exists)
        return {u"状態: デバイスが見つかりません"_s};
    QStringList lines;
    if (state.permitted) {
        lines << u"権限: この利用者が使えます"_s;
    } else if (state.joinedSinceLogin) {
        lines << u"権限: グループ %1 への追加は、ログインし直すまで有効になりません"_s.arg(
            state.group);
    } else if (groupToJoin(state)) {
        lines
            << u"権限: グループ %1 に入っていないため使えません（sudo usermod -aG %1 $USER のあと、ログインし直してください）"_s
                   .arg(state.group);
    } else {
        lines << u"権限: この利用者は使えません（%1）"_s.arg(modeText(state));
    }
    if (!state.holders.isEmpty())
        lines << u"使用中: "_s + holdersText(state.holders);
    return lines;
}
