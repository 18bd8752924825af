#include "serial/OpenRefusal.h"
#include "serial/PortAccess.h"
#include "serial/PortDirectory.h"
#include "serial/SerialPortControl.h"
#include "serial/StatusTimer.h"
#include "serial/TxRx.h"
#include "serial/frmComPort.h"
#include "support/FakeDevice.h"
#include "support/FakeMonitorPane.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QLockFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <memory>

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pty.h>
#include <pwd.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace Qt::Literals::StringLiterals;

namespace {

// A pseudo-terminal of which this process keeps only the master end, so that the programs that
// hold the slave are the ones the test starts.
class FreeTerminal {
public:
    FreeTerminal() {
        char name[PATH_MAX] = {};
        int slave = -1;
        if (::openpty(&m_master, &slave, name, nullptr, nullptr) != 0) {
            m_master = -1;
            return;
        }
        ::close(slave);
        m_path = QString::fromLocal8Bit(name);
    }
    ~FreeTerminal() {
        if (m_master >= 0)
            ::close(m_master);
    }
    FreeTerminal(const FreeTerminal &) = delete;
    FreeTerminal &operator=(const FreeTerminal &) = delete;

    QString path() const { return m_path; }
    // What the line's far end has received, once `expected` bytes have come or a while passed.
    QByteArray received(qsizetype expected) const {
        QByteArray bytes;
        const QDeadlineTimer deadline(expected > 0 ? 5000 : 100);
        while (bytes.size() < qsizetype(expected) || expected == 0) {
            pollfd line{m_master, POLLIN, 0};
            if (::poll(&line, 1, 10) == 1) {
                char chunk[256];
                const ssize_t got = ::read(m_master, chunk, sizeof chunk);
                if (got <= 0)
                    break;
                bytes.append(chunk, got);
            }
            if (deadline.hasExpired())
                break;
        }
        return bytes;
    }

private:
    int m_master = -1;
    QString m_path;
};

// A child process of the test, killed when the test is done with it.
class ChildProcess {
public:
    ChildProcess() = default;
    ~ChildProcess() {
        if (m_pid > 0) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
        }
    }
    ChildProcess(const ChildProcess &) = delete;
    ChildProcess &operator=(const ChildProcess &) = delete;

    qint64 pid() const { return m_pid; }

protected:
    pid_t m_pid = -1;
};

// A child process that runs `sleep` with the device open, exclusively (TIOCEXCL) if asked.
class HoldingChild : public ChildProcess {
public:
    HoldingChild(const QString &path, bool exclusive) {
        const QByteArray device = QFile::encodeName(path);
        m_pid = ::fork();
        if (m_pid == 0) {
            // Only what is safe between fork and exec.
            const int fd = ::open(device.constData(), O_RDWR | O_NOCTTY);
            if (fd < 0 || (exclusive && ::ioctl(fd, TIOCEXCL) != 0))
                ::_exit(126);
            ::execl("/bin/sleep", "sleep", "60", static_cast<char *>(nullptr));
            ::_exit(127);
        }
    }

    // True once the child runs `sleep`, which it does only with the device held.
    bool waitUntilHolding() const {
        const QDeadlineTimer deadline(5000);
        QFile comm(u"/proc/%1/comm"_s.arg(m_pid));
        while (!deadline.hasExpired()) {
            if (comm.open(QIODevice::ReadOnly) && comm.readAll() == "sleep\n")
                return true;
            comm.close();
            if (::waitpid(m_pid, nullptr, WNOHANG) == m_pid)
                return false;
            QTest::qSleep(5);
        }
        return false;
    }
};

// A child in a mount namespace of its own with a devpts instance of its own, holding that
// instance's pseudo-terminal of the number `number`, as a container's program does. Made as root
// with a private mount namespace, or as any user in a user namespace of their own.
class OtherInstanceHolder : public ChildProcess {
public:
    explicit OtherInstanceHolder(int number) {
        int ready[2];
        if (::pipe(ready) != 0)
            return;
        // Everything the child needs is made before the fork: after it only system calls.
        const QByteArray slave = "/dev/pts/" + QByteArray::number(number);
        const QByteArray uidMap = "0 " + QByteArray::number(::geteuid()) + " 1\n";
        const QByteArray gidMap = "0 " + QByteArray::number(::getegid()) + " 1\n";
        m_pid = ::fork();
        if (m_pid == 0) {
            ::close(ready[0]);
            const auto fail = [&](char step) {
                ::write(ready[1], &step, 1);
                ::_exit(1);
            };
            if (::unshare(CLONE_NEWNS) != 0) {
                if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0)
                    fail('u');
                const auto write = [](const char *path, const QByteArray &text) {
                    const int fd = ::open(path, O_WRONLY);
                    return fd >= 0 && ::write(fd, text.constData(), size_t(text.size())) > 0 &&
                           ::close(fd) == 0;
                };
                if (!write("/proc/self/uid_map", uidMap) ||
                    !write("/proc/self/setgroups", "deny") || !write("/proc/self/gid_map", gidMap))
                    fail('m');
            }
            if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
                ::mount("devpts", "/dev/pts", "devpts", 0, "newinstance,ptmxmode=0666") != 0)
                fail('d');
            for (;;) {
                const int master = ::open("/dev/pts/ptmx", O_RDWR | O_NOCTTY);
                unsigned int got = 0;
                int unlock = 0;
                if (master < 0 || ::ioctl(master, TIOCGPTN, &got) != 0 ||
                    ::ioctl(master, TIOCSPTLCK, &unlock) != 0 || int(got) > number)
                    fail('p');
                if (int(got) == number)
                    break;
            }
            if (::open(slave.constData(), O_RDWR | O_NOCTTY) < 0)
                fail('s');
            ::write(ready[1], "+", 1);
            ::execl("/bin/sleep", "sleep", "60", static_cast<char *>(nullptr));
            ::_exit(127);
        }
        ::close(ready[1]);
        pollfd answer{ready[0], POLLIN, 0};
        char step = 0;
        if (::poll(&answer, 1, 5000) == 1 && ::read(ready[0], &step, 1) == 1)
            m_step = step;
        ::close(ready[0]);
    }

    bool holding() const { return m_step == '+'; }
    // Why the child holds nothing, for a skip.
    QByteArray failure() const {
        switch (m_step) {
        case 'u':
            return "this system gives this user no mount namespace of their own (unshare)";
        case 'm':
            return "the user namespace took no id map";
        case 'd':
            return "no private devpts instance could be mounted";
        default:
            return "the child made no pseudo-terminal of the number in its own devpts instance";
        }
    }

private:
    char m_step = 0;
};

QByteArray readFile(const QString &path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool writeFile(const QString &path, const QByteArray &content) {
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(content) == content.size();
}

// The user who runs the test, who owns the files it makes.
QString runningUser() {
    const passwd *entry = ::getpwuid(::geteuid());
    return entry ? QString::fromLocal8Bit(entry->pw_name) : QString::number(::geteuid());
}

// Giving a file to another user takes root's rights; the rows that need it say so and skip.
constexpr char needsRoot[] = "giving a file to another user (nobody) takes root's rights";

// The device's group as the operator would be told to join it.
QString deviceGroup(const QString &path) {
    struct stat device {};
    if (::stat(QFile::encodeName(path).constData(), &device) != 0)
        return {};
    const group *entry = ::getgrgid(device.st_gid);
    return entry ? QString::fromLocal8Bit(entry->gr_name) : QString::number(device.st_gid);
}

enum class Kind {
    OtherOwner,
    OtherOwnerMember,
    HeldExclusive,
    // The exclusive flag of a child killed while it held the device, which the pseudo-terminal
    // keeps as long as its master end is open.
    StaleExclusive,
    HeldShared,
    Missing,
    LockOfRunningProgram,
    // The same lock, written by another user than the one who runs the program.
    ForeignLockOfRunningProgram,
};

// One situation of a device, made on a pseudo-terminal, with the access checker that sees it.
// Expected texts name the child's pid as {pid}, the device's group as {group} and the user who
// runs the test as {owner}.
struct Situation {
    FreeTerminal terminal;
    std::unique_ptr<HoldingChild> child;
    QTemporaryDir proc;
    QTemporaryDir locks;
    QString path = terminal.path();
    // A lock folder of its own: a stale lock that some run left in the machine's changes nothing.
    PortAccess access{PortUser::thisProcess(), u"/proc"_s, {locks.path()}};

    QString expand(QString text) const {
        text.replace(u"{pid}"_s, child ? QString::number(child->pid()) : QString());
        text.replace(u"{owner}"_s, runningUser());
        return text.replace(u"{group}"_s, deviceGroup(path));
    }
};

// Another user with a group of their own; the device is given to another owner and to dialout
// where the test may, and made readable and writable by owner and group only.
PortUser otherUser(const QString &path, bool inDeviceGroup) {
    const QByteArray device = QFile::encodeName(path);
    if (::geteuid() == 0) {
        const group *dialout = ::getgrnam("dialout");
        ::chown(device.constData(), 1, dialout ? dialout->gr_gid : 1);
    }
    ::chmod(device.constData(), 0660);
    struct stat owner {};
    ::stat(device.constData(), &owner);
    PortUser user;
    user.uid = owner.st_uid + 4242;
    user.groups << gid_t(owner.st_gid + 4242);
    if (inDeviceGroup)
        user.groups << owner.st_gid;
    return user;
}

// A /proc with the programs that lock files name: minicom, this program under a name longer than
// the 15 bytes that the kernel keeps of it, the init process and a kernel thread.
void makeFakeProc(const QString &root) {
    writeFile(root + u"/4711/comm"_s, "minicom\n");
    writeFile(root + u"/4711/cmdline"_s, QByteArray("minicom\0-D\0/dev/ttyUSB0\0", 24));
    writeFile(root + u"/4712/comm"_s, "MarvexSamplePro\n");
    writeFile(root + u"/4712/cmdline"_s, QByteArray("/usr/bin/MarvexSampleProgram\0", 29));
    writeFile(root + u"/1/comm"_s, "systemd\n");
    writeFile(root + u"/1/cmdline"_s, QByteArray("/sbin/init\0", 11));
    writeFile(root + u"/49/comm"_s, "kworker/3:1\n");
}

QString lockFileOf(const QString &dir, const QString &path) {
    return dir + u"/LCK.."_s + path.mid(5).replace(u'/', u'_');
}

// Another opening is refused as busy; only the administrator gets through, and sees the
// exclusive flag.
void verifyExclusive(const QString &path) {
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_NOCTTY);
    if (fd < 0) {
        QCOMPARE(errno, EBUSY);
        return;
    }
    int state = 0;
    QCOMPARE(::ioctl(fd, TIOCGEXCL, &state), 0);
    ::close(fd);
    QCOMPARE(state, 1);
}

void make(Situation &s, Kind kind) {
    QVERIFY(!s.path.isEmpty());
    switch (kind) {
    case Kind::OtherOwner:
    case Kind::OtherOwnerMember:
        s.access = PortAccess(otherUser(s.path, kind == Kind::OtherOwnerMember), u"/proc"_s,
                              {s.locks.path()});
        break;
    case Kind::HeldExclusive:
    case Kind::HeldShared:
        s.child = std::make_unique<HoldingChild>(s.path, kind == Kind::HeldExclusive);
        QVERIFY(s.child->waitUntilHolding());
        if (kind == Kind::HeldExclusive)
            verifyExclusive(s.path);
        break;
    case Kind::StaleExclusive:
        QVERIFY(HoldingChild(s.path, true).waitUntilHolding());
        // The child is gone; its flag is not.
        verifyExclusive(s.path);
        break;
    case Kind::Missing:
        s.path = u"/dev/marvex-no-such-device"_s;
        break;
    case Kind::LockOfRunningProgram:
    case Kind::ForeignLockOfRunningProgram: {
        makeFakeProc(s.proc.path());
        const QString lock = lockFileOf(s.locks.path(), s.path);
        QVERIFY(writeFile(lock, "      4711\n"));
        if (kind == Kind::ForeignLockOfRunningProgram) {
            QVERIFY2(::lchown(QFile::encodeName(lock).constData(), 65534, 65534) == 0, needsRoot);
        }
        s.access = PortAccess(PortUser::thisProcess(), s.proc.path(), {s.locks.path()});
        break;
    }
    }
}

// What the test puts at the lock path of the device, in the lock folder that the opening honours
// (or, for the last kind, in a later one). The kinds with a file write the row's content.
enum class LockEntry {
    Absent,
    File,
    OwnStale,
    OwnHeld,
    Fifo,
    Socket,
    LinkToDevice,
    LinkToOthersFile,
    Directory,
    OtherOwnersFile,
    // A lock of root's, opened as another user.
    RootsFileAsNobody,
    FileInLaterFolder,
};

// Runs the rest of the scope as the unprivileged user `nobody`, where the test runs as root.
class AsNobody {
public:
    AsNobody() { m_active = ::geteuid() == 0 && ::seteuid(nobody) == 0; }
    ~AsNobody() {
        if (m_active)
            ::seteuid(0);
    }
    AsNobody(const AsNobody &) = delete;
    AsNobody &operator=(const AsNobody &) = delete;

    bool active() const { return m_active; }
    static constexpr uid_t nobody = 65534;

private:
    bool m_active = false;
};

// A lock folder of the test's own, sticky and open to all as /run/lock is, with a fake /proc.
struct LockFolder {
    // Only the master end stays here, so that this process holds the device only when a control
    // of the test opened it.
    FreeTerminal line;
    QTemporaryDir proc;
    QTemporaryDir locks;
    QTemporaryDir later;
    QTemporaryDir holderLocks;
    QString lockPath = lockFileOf(locks.path(), line.path());

    LockFolder() {
        makeFakeProc(proc.path());
        for (const QString &dir : {proc.path(), locks.path(), later.path()})
            ::chmod(QFile::encodeName(dir).constData(), 01777);
    }

    std::shared_ptr<const PortDirectory> directory() const {
        return std::make_shared<FixedPortDirectory>(
            QList<PortDevice>{{line.path(), u"疑似端末"_s, {}, {}}});
    }

    PortAccess access() const {
        return PortAccess(PortUser::thisProcess(), proc.path(), {locks.path(), later.path()});
    }
    // For a second control that holds the port: not the machine's lock folder, where any other
    // program's lock of a pseudo-terminal of the same number may stand.
    PortAccess holderAccess() const {
        return PortAccess(PortUser::thisProcess(), u"/proc"_s, {holderLocks.path()});
    }

    QString expand(QString text) const {
        text.replace(u"{lock}"_s, lockPath);
        text.replace(u"{owner}"_s, runningUser());
        return text.replace(u"{self}"_s, QString::number(QCoreApplication::applicationPid()));
    }
};

void chownPath(const QString &path, uid_t owner) {
    QVERIFY2(::lchown(QFile::encodeName(path).constData(), owner, owner) == 0, needsRoot);
}

void plant(LockFolder &f, LockEntry entry, const QByteArray &content) {
    const QString &lock = f.lockPath;
    const QByteArray native = QFile::encodeName(lock);
    switch (entry) {
    case LockEntry::Absent:
    case LockEntry::OwnHeld:
        break;
    case LockEntry::File:
    case LockEntry::RootsFileAsNobody:
        QVERIFY(writeFile(lock, content));
        break;
    case LockEntry::OwnStale:
        QVERIFY(writeFile(
            lock, QByteArray::number(QCoreApplication::applicationPid()) + '\n' +
                      QFileInfo(QCoreApplication::applicationFilePath()).fileName().toUtf8() +
                      "\nhost\n"));
        break;
    case LockEntry::Fifo:
        QCOMPARE(::mkfifo(native.constData(), 0666), 0);
        break;
    case LockEntry::Socket: {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        QVERIFY(size_t(native.size()) < sizeof address.sun_path);
        std::memcpy(address.sun_path, native.constData(), size_t(native.size()));
        QCOMPARE(::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
        ::close(fd);
        break;
    }
    case LockEntry::LinkToDevice:
        QCOMPARE(::symlink("/dev/zero", native.constData()), 0);
        break;
    case LockEntry::LinkToOthersFile: {
        const QString forged = f.locks.path() + u"/forged"_s;
        QVERIFY(writeFile(forged, content));
        chownPath(forged, AsNobody::nobody);
        QCOMPARE(::symlink(QFile::encodeName(forged).constData(), native.constData()), 0);
        break;
    }
    case LockEntry::Directory:
        QVERIFY(QDir().mkdir(lock));
        break;
    case LockEntry::OtherOwnersFile:
        QVERIFY(writeFile(lock, content));
        chownPath(lock, AsNobody::nobody);
        break;
    case LockEntry::FileInLaterFolder:
        QVERIFY(writeFile(lockFileOf(f.later.path(), f.line.path()), content));
        break;
    }
}

} // namespace

Q_DECLARE_METATYPE(Kind)
Q_DECLARE_METATYPE(OpenRefusal::Refused)
Q_DECLARE_METATYPE(LockEntry)

class PortAccessTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void refusalCause_data() {
        QTest::addColumn<Kind>("kind");
        QTest::addColumn<OpenRefusal::Refused>("refused");
        QTest::addColumn<bool>("holdersSearched");
        QTest::addColumn<QStringList>("expected");

        using Refused = OpenRefusal::Refused;
        QTest::newRow("another owner, mode 660, user not in its group")
            << Kind::OtherOwner << Refused::Denied << true
            << QStringList{
                   u"グループ {group} の利用者だけ"_s,
                   u"sudo usermod -aG {group} $USER を実行してから、ログインし直してください"_s};
        QTest::newRow("another owner, mode 660, user in its group, refused otherwise")
            << Kind::OtherOwnerMember << Refused::Otherwise << true << QStringList{};
        QTest::newRow("held with TIOCEXCL by a child")
            << Kind::HeldExclusive << Refused::Exclusive << true
            << QStringList{u"ほかのプログラムが使用中です: sleep（PID {pid}）。"_s};
        QTest::newRow("held by a child, not looked for yet")
            << Kind::HeldExclusive << Refused::Exclusive << false
            << QStringList{
                   u"ほかのプログラムが使用中のようです。どのプログラムかを調べています。"_s};
        QTest::newRow("exclusive flag left by a killed child")
            << Kind::StaleExclusive << Refused::Exclusive << true
            << QStringList{
                   u"排他フラグ（TIOCEXCL）が付いていますが、いま開いているプログラムは見つかりません。"_s,
                   u"相手側のプログラム（シミュレートされたボードなど）を終了して起動し直す"_s};
        QTest::newRow("flock of a program not found")
            << Kind::StaleExclusive << Refused::Flock << true
            << QStringList{
                   u"ほかのプログラムが使用中のようですが、どのプログラムかは分かりません"_s};
        QTest::newRow("path that does not exist") << Kind::Missing << Refused::Otherwise << true
                                                  << QStringList{u"デバイスが見つかりません"_s};
        QTest::newRow("lock file of a running program, before the search")
            << Kind::LockOfRunningProgram << Refused::Denied << false
            << QStringList{u"によると、minicom（PID 4711）が使用中です。"_s};
    }

    void refusalCause() {
        QFETCH(Kind, kind);
        QFETCH(OpenRefusal::Refused, refused);
        QFETCH(bool, holdersSearched);
        QFETCH(QStringList, expected);
        Situation s;
        make(s, kind);
        if (QTest::currentTestFailed())
            return;

        QList<PortState> states = s.access.inspect(QStringList{s.path});
        if (holdersSearched)
            s.access.findHolders(states);
        const QString cause = ::refusalCause(states.constFirst(), refused);
        if (expected.isEmpty())
            QVERIFY2(cause.isEmpty(), qPrintable(cause));
        for (const QString &text : std::as_const(expected))
            QVERIFY2(cause.contains(s.expand(text)), qPrintable(cause));
    }

    // The port list tells before any opening; the device stays closed meanwhile.
    void portListToolTips_data() {
        QTest::addColumn<Kind>("kind");
        QTest::addColumn<QStringList>("expected");

        QTest::newRow("held by a child")
            << Kind::HeldShared
            << QStringList{u"権限: この利用者が使えます"_s, u"使用中: sleep（PID {pid}）"_s};
        QTest::newRow("another owner, mode 660, user not in its group")
            << Kind::OtherOwner
            << QStringList{u"権限: このデバイスを使えるのはグループ {group} の利用者だけです"_s,
                           u"sudo usermod -aG {group} $USER"_s};
        QTest::newRow("lock file of a running program")
            << Kind::LockOfRunningProgram
            << QStringList{u"によると、minicom（PID 4711）が使用中です。"_s,
                           u"使用中: minicom（PID 4711）"_s};
        QTest::newRow("lock file of another user than the program's")
            << Kind::ForeignLockOfRunningProgram
            << QStringList{
                   u"（所有者 nobody）によると、minicom（PID 4711）が使用中です。"_s,
                   u"ロックファイルの所有者は nobody、PID 4711 のプログラムの所有者は {owner} で、同じではありません。"_s};
        QTest::newRow("device that is gone")
            << Kind::Missing << QStringList{u"状態: デバイスが見つかりません"_s};
    }

    void portListToolTips() {
        QFETCH(Kind, kind);
        QFETCH(QStringList, expected);
        if (kind == Kind::ForeignLockOfRunningProgram && ::geteuid() != 0)
            QSKIP(needsRoot);
        Situation s;
        make(s, kind);
        if (QTest::currentTestFailed())
            return;

        FakeMonitorPane pane;
        TxRx txRx(pane);
        StatusTimer status([](const QString &, const QString &) {});
        const auto directory = std::make_shared<FixedPortDirectory>(
            QList<PortDevice>{{s.path, u"疑似端末"_s, {}, {}}});
        QPointer<FakeDevice> opened;
        frmComPort form(
            std::make_unique<SerialPortControl>(directory, s.access, FakeDevice::opener(opened)),
            directory, status, txRx, s.access);
        QSignalSpy found(&form, &frmComPort::portToolTipsChanged);
        // Until the search has run, the tool tip says that it is looking.
        if (kind != Kind::Missing)
            QVERIFY(form.portToolTips.value(0).contains(u"使用中のプログラム: 調べています"_s));
        // The search reads the machine's whole /proc, which takes seconds on a busy one.
        QVERIFY(found.wait(60000));
        const QString toolTip = form.portToolTips.value(0);
        QVERIFY2(toolTip.startsWith(u"デバイス: "_s + s.path), qPrintable(toolTip));
        for (const QString &text : std::as_const(expected))
            QVERIFY2(toolTip.contains(s.expand(text)), qPrintable(toolTip));
        QVERIFY(!form.portToolTips.value(1).contains(u"権限"_s));
        QVERIFY(!opened);
    }

    // What stands at the lock path decides the opening, and the refusal says what it is. Nothing
    // at the path makes the opening wait: a pipe that would hold it for good fails the test by
    // the suite's time-out at worst.
    void lockFolder_data() {
        QTest::addColumn<LockEntry>("entry");
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<bool>("opens");
        QTest::addColumn<bool>("lockStays");
        QTest::addColumn<QStringList>("expected");

        const auto opens = [](const char *name, LockEntry entry, const QByteArray &content = {}) {
            QTest::newRow(name) << entry << content << true << false << QStringList{};
        };
        const auto refused = [](const char *name, LockEntry entry, const QByteArray &content,
                                const QStringList &texts) {
            QTest::newRow(name) << entry << content << false << true << texts;
        };
        const int binaryPid = 4711;
        const QByteArray binary(reinterpret_cast<const char *>(&binaryPid), sizeof binaryPid);

        opens("absent", LockEntry::Absent);
        opens("this program's pid, the port not open here: left by an earlier run",
              LockEntry::OwnStale);
        opens("ASCII pid of a program that has ended", LockEntry::File, "      4713\n");
        opens("QLockFile naming another program than the pid runs now", LockEntry::File,
              "4711\ncutecom\nhost\n");
        opens("a live lock in a folder the opening does not honour", LockEntry::FileInLaterFolder,
              "      4711\n");
        refused("the port open in this program", LockEntry::OwnHeld, {},
                {u"このプログラム自身（PID {self}）がこのポートをすでに開いています"_s});
        refused(
            "ASCII pid, UUCP style, alive", LockEntry::File, "      4711\n",
            {u"ロックファイル {lock}（所有者 {owner}）によると、minicom（PID 4711）が使用中です。"_s});
        refused("ASCII pid without padding or line break, alive", LockEntry::File, "4711",
                {u"によると、minicom（PID 4711）が使用中です。"_s});
        refused("QLockFile naming the program the pid runs", LockEntry::File,
                "4711\nminicom\nhost\n", {u"によると、minicom（PID 4711）が使用中です。"_s});
        refused("QLockFile naming a program with a long name", LockEntry::File,
                "4712\nMarvexSampleProgram\nhost\n",
                {u"によると、MarvexSampleProgram（PID 4712）が使用中です。"_s});
        refused("old binary pid", LockEntry::File, binary,
                {u"minicom（PID 4711）が使用中です。"_s});
        refused("ASCII pid ended by NULs, not the binary pid 49", LockEntry::File,
                QByteArray("1\0\0\0", 4), {u"systemd（PID 1）が使用中です。"_s});
        refused(
            "garbage", LockEntry::File, "hello\n",
            {u"ロックファイル {lock}（所有者 {owner}、6 バイト）にプロセス番号が書かれていません。"_s,
             u"rm {lock} で消してから"_s});
        refused(
            "empty", LockEntry::File, "",
            {u"ロックファイル {lock}（所有者 {owner}、0 バイト）にプロセス番号が書かれていません。"_s});
        refused(
            "huge", LockEntry::File, QByteArray(100000, '1'),
            {u"ロックファイルにしては大きすぎるファイル {lock}（100000 バイト、所有者 {owner}）"_s});
        refused(
            "FIFO", LockEntry::Fifo, {},
            {u"ロックファイルの場所 {lock} に、ファイルではなく名前付きパイプ（FIFO）（所有者 {owner}）があるため"_s,
             u"rm {lock} で消してから、もう一度開いてください。"_s});
        refused("socket", LockEntry::Socket, {}, {u"ファイルではなくソケット（所有者 {owner}）"_s});
        refused("symlink to a device", LockEntry::LinkToDevice, {},
                {u"ファイルではなくシンボリック リンク（/dev/zero を指しています）"_s});
        refused("symlink to a file of another user", LockEntry::LinkToOthersFile, "      4711\n",
                {u"ファイルではなくシンボリック リンク（"_s, u"/forged を指しています）"_s});
        refused("a directory", LockEntry::Directory, {},
                {u"ファイルではなくディレクトリ（所有者 {owner}）"_s, u"rmdir {lock}"_s});
        refused(
            "a file of another owner naming a live pid", LockEntry::OtherOwnersFile, "         1\n",
            {u"ロックファイル {lock}（所有者 nobody）によると、systemd（PID 1）が使用中です。"_s,
             u"ロックファイルの所有者は nobody、PID 1 のプログラムの所有者は {owner} で、同じではありません。"_s,
             u"sudo rm {lock} で消してください。"_s});
        refused(
            "a stale lock of root, opened as another user", LockEntry::RootsFileAsNobody,
            "      4713\n",
            {u"ロックファイル {lock}（所有者 {owner}）は古いものです（PID 4713 のプログラムは終了しています）。"_s,
             u"sudo rm {lock} で消してから、もう一度開いてください。"_s});
    }

    void lockFolder() {
        QFETCH(LockEntry, entry);
        QFETCH(QByteArray, content);
        QFETCH(bool, opens);
        QFETCH(bool, lockStays);
        QFETCH(QStringList, expected);
        if ((entry == LockEntry::LinkToOthersFile || entry == LockEntry::OtherOwnersFile) &&
            ::geteuid() != 0)
            QSKIP(needsRoot);
        if (entry == LockEntry::RootsFileAsNobody && ::geteuid() != 0)
            QSKIP("a lock of root's, met by another user: only root can stand in for both");
        LockFolder f;
        QVERIFY(!f.line.path().isEmpty());
        plant(f, entry, content);
        if (QTest::currentTestFailed())
            return;

        // The port held by another control of this program, through its lock in a folder of
        // its own.
        SerialPortControl holder(f.directory(), f.holderAccess());
        if (entry == LockEntry::OwnHeld) {
            QCOMPARE(holder.setPortOpen(true), CommError());
            QVERIFY(writeFile(f.lockPath, QByteArray::number(QCoreApplication::applicationPid()) +
                                              "\nholder\nhost\n"));
        }
        std::optional<AsNobody> nobody;
        if (entry == LockEntry::RootsFileAsNobody) {
            nobody.emplace();
            QVERIFY2(nobody->active(), "root could not become nobody");
        }

        SerialPortControl control(f.directory(), f.access());
        QSignalSpy explained(&control, &CommControl::refusalExplained);
        const CommError refusal = control.setPortOpen(true);
        nobody.reset();
        QCOMPARE(control.portOpen(), opens);
        if (opens) {
            // Whatever stood there before, the lock path now holds this program's own lock, in
            // the form serial programs read, until the port closes.
            QCOMPARE(refusal, CommError());
            char own[16];
            std::snprintf(own, sizeof own, "%10lld\n",
                          static_cast<long long>(QCoreApplication::applicationPid()));
            QCOMPARE(readFile(f.lockPath), QByteArray(own));
            QCOMPARE(control.setPortOpen(false), CommError());
            QCOMPARE(QFileInfo::exists(f.lockPath), false);
            return;
        }
        QCOMPARE(QFileInfo::exists(f.lockPath) || QFileInfo(f.lockPath).isSymLink(), lockStays);
        QVERIFY(refusal.has_value());
        QVERIFY2(refusal->startsWith(u"Com1（%1）を開けません。"_s.arg(f.line.path())),
                 qPrintable(*refusal));
        for (const QString &text : std::as_const(expected))
            QVERIFY2(refusal->contains(f.expand(text)), qPrintable(*refusal));
        // The cause was known at once: nothing more is looked for.
        QTest::qWait(20);
        QCOMPARE(explained.count(), 0);
    }

    // When the system refuses the device as busy and no lock file says why, the refusal comes at
    // once, and the holder follows from a search off the window's thread.
    void busyRefusalIsExplainedLater() {
        LockFolder f;
        QVERIFY(!f.line.path().isEmpty());
        SerialPortControl holder(f.directory(), f.holderAccess());
        QCOMPARE(holder.setPortOpen(true), CommError());

        SerialPortControl control(
            f.directory(), PortAccess(PortUser::thisProcess(), u"/proc"_s, {f.locks.path()}));
        QSignalSpy explained(&control, &CommControl::refusalExplained);
        const CommError refusal = control.setPortOpen(true);
        QVERIFY(refusal.has_value());
        QVERIFY2(refusal->contains(u"どのプログラムかを調べています。"_s), qPrintable(*refusal));
        QCOMPARE(explained.count(), 0);

        // The search reads the machine's whole /proc, which takes seconds on a busy one.
        QVERIFY(explained.wait(60000));
        const QString why = explained.constFirst().constFirst().toString();
        const QString self = QFileInfo(QCoreApplication::applicationFilePath()).fileName();
        QVERIFY2(why.startsWith(u"Com1（%1）を開けません。"_s.arg(f.line.path())), qPrintable(why));
        QVERIFY2(why.contains(u"%1（PID %2）"_s.arg(self).arg(QCoreApplication::applicationPid())),
                 qPrintable(why));

        // A later opening that succeeds takes the pending explanation away.
        QVERIFY(control.setPortOpen(true).has_value());
        QCOMPARE(holder.setPortOpen(false), CommError());
        QCOMPARE(control.setPortOpen(true), CommError());
        QTest::qWait(50);
        QCOMPARE(explained.count(), 1);
    }

    // A program that has the device open with no lock of any kind is found after the opening,
    // which it then ends before anything went out; a program that holds the pseudo-terminal of the
    // same number in another devpts instance holds another device and is never named.
    void anotherProgramOnTheLineEndsTheOpening_data() {
        QTest::addColumn<bool>("otherInstance");
        QTest::newRow("a plain open of the device") << false;
        QTest::newRow("the same number in another devpts instance") << true;
    }

    void anotherProgramOnTheLineEndsTheOpening() {
        QFETCH(bool, otherInstance);
        Situation s;
        QVERIFY(!s.path.isEmpty());
        std::unique_ptr<OtherInstanceHolder> other;
        if (otherInstance) {
            other = std::make_unique<OtherInstanceHolder>(s.path.section(u'/', -1).toInt());
            if (!other->holding())
                QSKIP(other->failure().constData());
        } else {
            s.child = std::make_unique<HoldingChild>(s.path, false);
            QVERIFY(s.child->waitUntilHolding());
        }

        SerialPortControl control(std::make_shared<FixedPortDirectory>(
                                      QList<PortDevice>{{s.path, u"疑似端末"_s, {}, {}}}),
                                  s.access);
        QSignalSpy withdrawn(&control, &CommControl::openingWithdrawn);
        QSignalSpy lost(&control, &CommControl::portLost);
        QCOMPARE(control.setPortOpen(true), CommError());
        // Taken while the line is looked at: it waits.
        QCOMPARE(control.output("*RST\r"), CommError());
        QTRY_VERIFY_WITH_TIMEOUT(!control.checkingHolders(), 60000);

        if (otherInstance) {
            QVERIFY(control.portOpen());
            QCOMPARE(withdrawn.count(), 0);
            QCOMPARE(s.terminal.received(5), QByteArray("*RST\r"));
            QCOMPARE(control.setPortOpen(false), CommError());
            return;
        }
        QVERIFY(!control.portOpen());
        QCOMPARE(withdrawn.count(), 1);
        const QString why = withdrawn.constFirst().constFirst().toString();
        QVERIFY2(
            why.startsWith(
                u"Com1（%1）は、ほかのプログラムも開いていました: sleep（PID %2）。"_s.arg(s.path)
                    .arg(s.child->pid())),
            qPrintable(why));
        QVERIFY2(why.contains(u"送信を待っていたコマンド 1 件は送っていません。"_s),
                 qPrintable(why));
        QTest::qWait(20);
        QCOMPARE(lost.count(), 0);
        QCOMPARE(s.terminal.received(0), QByteArray());
        // Each press is given up the same way while the program stays.
        QCOMPARE(control.setPortOpen(true), CommError());
        QTRY_COMPARE_WITH_TIMEOUT(withdrawn.count(), 2, 60000);
    }

    // A machine with many programs holding many files: the dialog's code is loaded without
    // waiting for the search, and the holder comes by signal.
    void holderSearchLeavesTheWindowsThread() {
        FreeTerminal terminal;
        QVERIFY(!terminal.path().isEmpty());
        QTemporaryDir proc;
        constexpr int processes = 300;
        constexpr int filesEach = 300;
        constexpr int holdingPid = 7150;
        for (int pid = 7000; pid < 7000 + processes; ++pid) {
            const QString process = proc.path() + u'/' + QString::number(pid);
            QVERIFY(QDir().mkpath(process + u"/fd"_s));
            writeFile(process + u"/comm"_s, pid == holdingPid ? "minicom\n" : "worker\n");
            for (int fd = 0; fd < filesEach; ++fd) {
                const QByteArray target = pid == holdingPid && fd == filesEach - 1
                                              ? QFile::encodeName(terminal.path())
                                              : QByteArray("/dev/null");
                const QByteArray link =
                    QFile::encodeName(process + u"/fd/"_s + QString::number(fd));
                QCOMPARE(::symlink(target.constData(), link.constData()), 0);
            }
        }
        QTemporaryDir locks;

        FakeMonitorPane pane;
        TxRx txRx(pane);
        StatusTimer status([](const QString &, const QString &) {});
        const auto directory = std::make_shared<FixedPortDirectory>(
            QList<PortDevice>{{terminal.path(), u"疑似端末"_s, {}, {}}});
        const PortAccess access(PortUser::thisProcess(), proc.path(), {locks.path()});
        QPointer<FakeDevice> opened;
        frmComPort form(
            std::make_unique<SerialPortControl>(directory, access, FakeDevice::opener(opened)),
            directory, status, txRx, access);
        QSignalSpy found(&form, &frmComPort::portToolTipsChanged);
        // The result can only come through the event loop, which has not run yet.
        QVERIFY(form.portToolTips.value(0).contains(u"使用中のプログラム: 調べています…"_s));

        QVERIFY(found.wait(60000));
        QVERIFY2(form.portToolTips.value(0).contains(u"使用中: minicom（PID 7150）"_s),
                 qPrintable(form.portToolTips.value(0)));
    }
};

QTEST_GUILESS_MAIN(PortAccessTest)
#include "tst_portaccess.moc"
