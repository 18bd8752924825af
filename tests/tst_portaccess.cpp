#include "monitor/TextPane.h"
#include "serial/PortAccess.h"
#include "serial/PortDirectory.h"
#include "serial/StatusTimer.h"
#include "serial/TxRx.h"
#include "serial/frmComPort.h"
#include "support/FakeCommControl.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <cerrno>
#include <climits>
#include <csignal>
#include <memory>

#include <fcntl.h>
#include <grp.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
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

private:
    int m_master = -1;
    QString m_path;
};

// A child process that runs `sleep` with the device open, exclusively (TIOCEXCL) if asked.
class HoldingChild {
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
    ~HoldingChild() {
        if (m_pid > 0) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
        }
    }
    HoldingChild(const HoldingChild &) = delete;
    HoldingChild &operator=(const HoldingChild &) = delete;

    qint64 pid() const { return m_pid; }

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

private:
    pid_t m_pid = -1;
};

bool writeFile(const QString &path, const QByteArray &content) {
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(content) == content.size();
}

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
    HeldShared,
    Missing,
    LockOfRunningProgram,
    LockOfLongName,
    StaleLock,
    LockIsPipe,
    LockIsLink,
};

// One situation of a device, made on a pseudo-terminal, with the access checker that sees it.
// Expected texts name the child's pid as {pid} and the device's group as {group}.
struct Situation {
    FreeTerminal terminal;
    std::unique_ptr<HoldingChild> child;
    QTemporaryDir proc;
    QTemporaryDir locks;
    QString path = terminal.path();
    PortAccess access;

    QString expand(QString text) const {
        text.replace(u"{pid}"_s, child ? QString::number(child->pid()) : QString());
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

// A /proc with two programs that hold the device's lock file: minicom, and this program, whose
// name is longer than the 15 bytes that the kernel keeps of it.
void makeFakeProc(const QString &root) {
    writeFile(root + u"/4711/comm"_s, "minicom\n");
    writeFile(root + u"/4711/cmdline"_s, QByteArray("minicom\0-D\0/dev/ttyUSB0\0", 24));
    writeFile(root + u"/4712/comm"_s, "MarvexSamplePro\n");
    writeFile(root + u"/4712/cmdline"_s, QByteArray("/usr/bin/MarvexSampleProgram\0", 29));
}

QString lockFileOf(const QString &dir, const QString &path) {
    return dir + u"/LCK.."_s + path.mid(5).replace(u'/', u'_');
}

void make(Situation &s, Kind kind) {
    QVERIFY(!s.path.isEmpty());
    switch (kind) {
    case Kind::OtherOwner:
    case Kind::OtherOwnerMember:
        s.access = PortAccess(otherUser(s.path, kind == Kind::OtherOwnerMember), u"/proc"_s,
                              PortAccess::systemLockDirs());
        break;
    case Kind::HeldExclusive:
    case Kind::HeldShared: {
        const bool exclusive = kind == Kind::HeldExclusive;
        s.child = std::make_unique<HoldingChild>(s.path, exclusive);
        QVERIFY(s.child->waitUntilHolding());
        if (exclusive) {
            // Another opening is refused as busy; only the administrator gets through, and sees
            // the exclusive mode.
            const int fd = ::open(QFile::encodeName(s.path).constData(), O_RDWR | O_NOCTTY);
            if (fd < 0) {
                QCOMPARE(errno, EBUSY);
            } else {
                int state = 0;
                QCOMPARE(::ioctl(fd, TIOCGEXCL, &state), 0);
                ::close(fd);
                QCOMPARE(state, 1);
            }
        }
        break;
    }
    case Kind::Missing:
        s.path = u"/dev/marvex-no-such-device"_s;
        break;
    case Kind::LockOfRunningProgram:
    case Kind::LockOfLongName:
    case Kind::StaleLock: {
        makeFakeProc(s.proc.path());
        // UUCP style for the first, QLockFile's for the second; the third names a program that
        // has ended.
        const QByteArray content = kind == Kind::LockOfRunningProgram ? "      4711\n"
                                   : kind == Kind::LockOfLongName
                                       ? "4712\nMarvexSampleProgram\nhost\n"
                                       : "      4713\n";
        QVERIFY(writeFile(lockFileOf(s.locks.path(), s.path), content));
        s.access = PortAccess(PortUser::thisProcess(), s.proc.path(), {s.locks.path()});
        break;
    }
    case Kind::LockIsPipe:
    case Kind::LockIsLink: {
        // Anyone may put these in /tmp under a lock file's name: a pipe nobody writes to, or a
        // link to a file that names a running program.
        makeFakeProc(s.proc.path());
        const QByteArray lock = QFile::encodeName(lockFileOf(s.locks.path(), s.path));
        if (kind == Kind::LockIsPipe) {
            QCOMPARE(::mkfifo(lock.constData(), 0666), 0);
        } else {
            const QString forged = s.locks.path() + u"/forged"_s;
            QVERIFY(writeFile(forged, "      4711\n"));
            QCOMPARE(::symlink(QFile::encodeName(forged).constData(), lock.constData()), 0);
        }
        s.access = PortAccess(PortUser::thisProcess(), s.proc.path(), {s.locks.path()});
        break;
    }
    }
}

} // namespace

Q_DECLARE_METATYPE(Kind)

class PortAccessTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void refusalCause_data() {
        QTest::addColumn<Kind>("kind");
        QTest::addColumn<bool>("deniedOrBusy");
        QTest::addColumn<QStringList>("expected");

        QTest::newRow("another owner, mode 660, user not in its group")
            << Kind::OtherOwner << true
            << QStringList{
                   u"グループ {group} の利用者だけ"_s,
                   u"sudo usermod -aG {group} $USER を実行してから、ログインし直してください"_s};
        QTest::newRow("another owner, mode 660, user in its group, refused otherwise")
            << Kind::OtherOwnerMember << false << QStringList{};
        QTest::newRow("held with TIOCEXCL by a child")
            << Kind::HeldExclusive << true
            << QStringList{u"ほかのプログラムが使用中です: sleep（PID {pid}）。"_s};
        QTest::newRow("path that does not exist")
            << Kind::Missing << false << QStringList{u"デバイスが見つかりません"_s};
        QTest::newRow("lock file of a running program")
            << Kind::LockOfRunningProgram << true
            << QStringList{u"ほかのプログラムが使用中です: minicom（PID 4711）。"_s};
        QTest::newRow("lock file of a program with a long name")
            << Kind::LockOfLongName << true << QStringList{u"MarvexSampleProgram（PID 4712）"_s};
        QTest::newRow("stale lock file, refused as busy")
            << Kind::StaleLock << true
            << QStringList{
                   u"ほかのプログラムが使用中のようですが、どのプログラムかは分かりません。"_s};
        QTest::newRow("stale lock file, refused otherwise")
            << Kind::StaleLock << false << QStringList{};
        QTest::newRow("a pipe in place of a lock file is not waited on")
            << Kind::LockIsPipe << true
            << QStringList{
                   u"ほかのプログラムが使用中のようですが、どのプログラムかは分かりません。"_s};
        QTest::newRow("a link in place of a lock file is not followed")
            << Kind::LockIsLink << true
            << QStringList{
                   u"ほかのプログラムが使用中のようですが、どのプログラムかは分かりません。"_s};
    }

    void refusalCause() {
        QFETCH(Kind, kind);
        QFETCH(bool, deniedOrBusy);
        QFETCH(QStringList, expected);
        Situation s;
        make(s, kind);
        if (QTest::currentTestFailed())
            return;

        const QString cause = ::refusalCause(s.access.inspect(s.path), deniedOrBusy);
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
            << QStringList{u"権限: グループ {group} に入っていないため使えません"_s,
                           u"sudo usermod -aG {group} $USER"_s};
        QTest::newRow("lock file of a running program")
            << Kind::LockOfRunningProgram << QStringList{u"使用中: minicom（PID 4711）"_s};
        QTest::newRow("device that is gone")
            << Kind::Missing << QStringList{u"状態: デバイスが見つかりません"_s};
    }

    void portListToolTips() {
        QFETCH(Kind, kind);
        QFETCH(QStringList, expected);
        Situation s;
        make(s, kind);
        if (QTest::currentTestFailed())
            return;

        TextPane pane;
        TxRx txRx(pane);
        StatusTimer status([](const QString &, const QString &) {});
        auto *comm = new FakeCommControl;
        frmComPort form(std::unique_ptr<CommControl>(comm),
                        std::make_shared<FixedPortDirectory>(
                            QList<PortDevice>{{s.path, u"疑似端末"_s, {}, {}}}),
                        status, txRx, s.access);
        const QString toolTip = form.portToolTips.value(0);
        QVERIFY2(toolTip.startsWith(u"デバイス: "_s + s.path), qPrintable(toolTip));
        for (const QString &text : std::as_const(expected))
            QVERIFY2(toolTip.contains(s.expand(text)), qPrintable(toolTip));
        QVERIFY(!form.portToolTips.value(1).contains(u"権限"_s));
        QCOMPARE(comm->openings, 0);
    }
};

QTEST_GUILESS_MAIN(PortAccessTest)
#include "tst_portaccess.moc"
