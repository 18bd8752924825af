#include "serial/PortAccess.h"
#include "serial/SerialPortControl.h"
#include "serial/device/DeviceLock.h"
#include "serial/device/DeviceRelease.h"
#include "serial/device/SerialDevice.h"
#include "support/LineFrames.h"
#include "support/PseudoTerminal.h"
#include "support/Unprivileged.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QLockFile>
#include <QProcess>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::Literals::StringLiterals;

namespace {

constexpr int waitMs = 5000;
// Set for the second process that the tests start: it tries to open the device named there with
// the lock folder named in the other variable, and writes the refusal to its standard output.
constexpr char secondDeviceVariable[] = "MARVEX_TEST_SECOND_DEVICE";
constexpr char secondLocksVariable[] = "MARVEX_TEST_SECOND_LOCKS";

PortAccess accessWith(const QString &lockFolder) {
    return PortAccess(PortUser::thisProcess(), u"/proc"_s, {lockFolder});
}

std::shared_ptr<const PortDirectory> directoryOf(const QString &path) {
    return std::make_shared<FixedPortDirectory>(QList<PortDevice>{{path, {}, {}, {}}});
}

QString lockFileOf(const QString &folder, const QString &device) {
    QString name = device.mid(5);
    name.replace(u'/', u'_');
    return folder + u"/LCK.."_s + name;
}

QByteArray readFile(const QString &path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool writeFile(const QString &path, const QByteArray &content) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(content) == content.size();
}

QByteArray asciiLock(qint64 pid) {
    char text[16];
    std::snprintf(text, sizeof text, "%10lld\n", static_cast<long long>(pid));
    return text;
}

qint64 residentKilobytes() {
    const QByteArray status = readFile(u"/proc/self/status"_s);
    const qsizetype at = status.indexOf("VmRSS:");
    return at < 0 ? 0
                  : status.mid(at + 6, status.indexOf('\n', at) - at - 6)
                        .trimmed()
                        .split(' ')
                        .constFirst()
                        .toLongLong();
}

// Opens the device as another process of this program would, and returns what it said.
QString openInAnotherProcess(const QString &device, const QString &lockFolder) {
    QProcess second;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(secondDeviceVariable), device);
    environment.insert(QString::fromLatin1(secondLocksVariable), lockFolder);
    second.setProcessEnvironment(environment);
    second.start(QCoreApplication::applicationFilePath(), {});
    if (!second.waitForFinished(30000))
        return u"(the second process did not end)"_s;
    return QString::fromUtf8(second.readAllStandardOutput());
}

int openAsSecondProcess(int argc, char *argv[]) {
    QCoreApplication application(argc, argv);
    SerialPortControl control(directoryOf(qEnvironmentVariable(secondDeviceVariable)),
                              accessWith(qEnvironmentVariable(secondLocksVariable)));
    const CommError refusal = control.setPortOpen(true);
    std::fputs(refusal ? refusal->toUtf8().constData() : "(opened)", stdout);
    return 0;
}

// Something other than a lock file that another user puts at the lock path and takes away
// again, over and over: a link to an endless device, a pipe, a huge file.
class LockPathToggler {
public:
    explicit LockPathToggler(const QString &path)
        : m_thread([this, native = QFile::encodeName(path)] {
            for (int turn = 0; !m_stop; ++turn, ++m_turns) {
                switch (turn % 3) {
                case 0:
                    ::symlink("/dev/zero", native.constData());
                    break;
                case 1:
                    ::mkfifo(native.constData(), 0666);
                    break;
                default:
                    if (const int fd = ::open(native.constData(),
                                              O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, 0644);
                        fd >= 0) {
                        ::ftruncate(fd, off_t(1) << 30);
                        ::close(fd);
                    }
                    break;
                }
                std::this_thread::sleep_for(std::chrono::microseconds(300));
                struct stat standing {};
                // Only what this toggler put there goes: a lock file of the control stays.
                if (::lstat(native.constData(), &standing) == 0 &&
                    (S_ISLNK(standing.st_mode) || S_ISFIFO(standing.st_mode) ||
                     standing.st_size > 4096))
                    ::unlink(native.constData());
                std::this_thread::sleep_for(std::chrono::microseconds(100));
            }
        }) {}
    ~LockPathToggler() {
        m_stop = true;
        m_thread.join();
    }
    int turns() const { return m_turns; }

private:
    std::atomic<bool> m_stop = false;
    std::atomic<int> m_turns = 0;
    std::thread m_thread;
};

} // namespace

class tst_SerialDevice : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init();

    void deviceOnAPseudoTerminal();
    void deviceHoldsItsLockAndFlock();
    void lockPathChangedDuringTheOpen();
    void asciiLockOfAnotherProcessIsHonoured();
    void ownLockReadsAsAsciiPid();
    void programHoldingTheDeviceByFlockIsNamed();
    void backgroundReleaseHoldsTheDeviceAgainstAnotherProcess();

private:
    std::unique_ptr<PseudoTerminal> m_line;
    std::unique_ptr<QTemporaryDir> m_locks;
};

void tst_SerialDevice::init() {
    m_line = std::make_unique<PseudoTerminal>();
    QVERIFY(m_line->isValid());
    m_locks = std::make_unique<QTemporaryDir>();
    QVERIFY(m_locks->isValid());
}

void tst_SerialDevice::deviceOnAPseudoTerminal() {
    SerialDevice::Line line;
    line.settings.baudRate = 19200;
    SerialDevice::Opening opening =
        SerialDevice::open(accessWith(m_locks->path()), m_line->slavePath(), line);
    QVERIFY(opening.device);
    Device &device = *opening.device;
    QCOMPARE(m_line->baudRate(), 19200);

    QCOMPARE(device.write("*IDN?\r", 6), 6);
    QCOMPARE(m_line->readAll(waitMs, 6), QByteArray("*IDN?\r"));
    QSignalSpy arrived(&device, &SerialDevice::arrived);
    QVERIFY(m_line->write("OK\r"));
    QTRY_VERIFY_WITH_TIMEOUT(!arrived.isEmpty(), waitMs);
    QCOMPARE(device.takeArrived(), QByteArray("OK\r"));
    QVERIFY(!device.readFailure());

    // A pseudo-terminal has no parity: the refusal names it and the line stays as it was.
    LineSettings even = line.settings;
    even.parity = LineSettings::Parity::Even;
    even.baudRate = 38400;
    const CommError refusal = device.setSettings(even);
    QVERIFY(refusal.has_value());
    QVERIFY2(refusal->contains(u"パリティ Even"_s), qPrintable(*refusal));
    QCOMPARE(m_line->baudRate(), 19200);

    // A hang-up ends the reads: the device tells of it, and the take finds it.
    arrived.clear();
    m_line->closeMaster();
    QTRY_VERIFY_WITH_TIMEOUT(!arrived.isEmpty(), waitMs);
    QCOMPARE(device.takeArrived(), QByteArray());
    QVERIFY(device.readFailure().has_value());
    QVERIFY(device.hungUp());
}

void tst_SerialDevice::deviceHoldsItsLockAndFlock() {
    const QString lock = lockFileOf(m_locks->path(), m_line->slavePath());
    const int seen = m_line->slaveFd();
    // Open to all, so that only the device's hold keeps another user's program out.
    QCOMPARE(::chmod(QFile::encodeName(m_line->slavePath()).constData(), 0666), 0);
    const QString noOtherUser = Unprivileged::unavailable();
    if (noOtherUser.isEmpty())
        QCOMPARE(Unprivileged::openError(m_line->slavePath()), 0);
    {
        SerialDevice::Opening opening =
            SerialDevice::open(accessWith(m_locks->path()), m_line->slavePath(), {});
        QVERIFY(opening.device);
        QVERIFY(QFile::exists(lock));

        // A program that is not root (any user's, this one's included) cannot open it: the
        // device is in exclusive mode, as any descriptor of it tells.
        if (noOtherUser.isEmpty())
            QCOMPARE(Unprivileged::openError(m_line->slavePath()), EBUSY);
        int exclusive = 0;
        QCOMPARE(::ioctl(seen, TIOCGEXCL, &exclusive), 0);
        QCOMPARE(exclusive, 1);

        // A program that locks the device itself (as picocom does) is refused while we hold it.
        QCOMPARE(::flock(seen, LOCK_EX | LOCK_NB), -1);
        QCOMPARE(errno, EWOULDBLOCK);

        // A second opening of ours, in the same folder, is refused by the lock.
        SerialDevice::Opening second =
            SerialDevice::open(accessWith(m_locks->path()), m_line->slavePath(), {});
        QVERIFY(!second.device);
        QCOMPARE(second.failedAt, SerialDevice::Step::Lock);
        QCOMPARE(second.lock.verdict, PortLock::Verdict::Held);
    }
    // The close lets go of all three.
    QVERIFY(!QFile::exists(lock));
    int exclusive = 1;
    QCOMPARE(::ioctl(seen, TIOCGEXCL, &exclusive), 0);
    QCOMPARE(exclusive, 0);
    QCOMPARE(::flock(seen, LOCK_EX | LOCK_NB), 0);
    QCOMPARE(::flock(seen, LOCK_UN), 0);
    if (!noOtherUser.isEmpty())
        QSKIP(qPrintable(u"no program but root's tried the device: "_s + noOtherUser));
    QCOMPARE(Unprivileged::openError(m_line->slavePath()), 0);
}

void tst_SerialDevice::lockPathChangedDuringTheOpen() {
    const QString lock = lockFileOf(m_locks->path(), m_line->slavePath());
    SerialPortControl control(m_line->directory(), accessWith(m_locks->path()));
    const qint64 before = residentKilobytes();
    QElapsedTimer slowest;
    qint64 slowestMs = 0;
    int opened = 0;
    int refused = 0;
    {
        const LockPathToggler toggler(lock);
        for (int press = 0; press < 50; ++press) {
            // Each press comes while the toggler is at work, at a different point of its turn.
            const int turn = toggler.turns();
            QTRY_VERIFY(toggler.turns() > turn + press % 3);
            slowest.start();
            const CommError refusal = control.setPortOpen(true);
            slowestMs = std::max(slowestMs, slowest.elapsed());
            if (!refusal) {
                ++opened;
                QCOMPARE(control.setPortOpen(false), CommError());
                continue;
            }
            // The cause is what stood at the lock path, never a program that holds the port.
            ++refused;
            QVERIFY2(refusal->contains(lock), qPrintable(*refusal));
            QVERIFY2(!refusal->contains(u"使用中"_s), qPrintable(*refusal));
            // A link is told with the target read with it, not with one read again later.
            QVERIFY2(!refusal->contains(u"（ を指しています）"_s), qPrintable(*refusal));
        }
    }
    qInfo("%d of 50 openings went through, %d were refused; the slowest answered in %lld ms",
          opened, refused, slowestMs);
    QVERIFY(refused > 0);
    // Nothing at the path was read without end: the memory stays where it was. (Under
    // ThreadSanitizer its shadow memory grows with every thread and file: no measure there.)
#ifndef __SANITIZE_THREAD__
    QVERIFY2(residentKilobytes() - before < 32 * 1024,
             qPrintable(u"%1 kB more"_s.arg(residentKilobytes() - before)));
#else
    Q_UNUSED(before);
#endif
    // What the toggler left is no lock of the control's.
    QCOMPARE(control.setPortOpen(false), CommError());
    struct stat standing {};
    if (::lstat(QFile::encodeName(lock).constData(), &standing) == 0)
        QVERIFY(!S_ISREG(standing.st_mode) || standing.st_size > 4096);
}

void tst_SerialDevice::asciiLockOfAnotherProcessIsHonoured() {
    const QString lock = lockFileOf(m_locks->path(), m_line->slavePath());
    QProcess peer;
    peer.start(u"sleep"_s, {u"30"_s});
    QVERIFY(peer.waitForStarted());
    QVERIFY(writeFile(lock, asciiLock(peer.processId())));

    SerialPortControl control(m_line->directory(), accessWith(m_locks->path()));
    const CommError refusal = control.setPortOpen(true);
    QVERIFY(refusal.has_value());
    QVERIFY2(refusal->contains(u"sleep（PID %1）が使用中です"_s.arg(peer.processId())),
             qPrintable(*refusal));
    QCOMPARE(readFile(lock), asciiLock(peer.processId()));

    // Once the peer has ended its lock is stale: it goes, and the opening takes the port.
    peer.kill();
    QVERIFY(peer.waitForFinished());
    QCOMPARE(control.setPortOpen(true), CommError());
    QCOMPARE(readFile(lock), asciiLock(QCoreApplication::applicationPid()));
}

void tst_SerialDevice::ownLockReadsAsAsciiPid() {
    const QString lock = lockFileOf(m_locks->path(), m_line->slavePath());
    SerialPortControl control(m_line->directory(), accessWith(m_locks->path()));
    QCOMPARE(control.setPortOpen(true), CommError());

    // Ten characters, right-aligned, and a line break, as serial programs write and read it.
    const QByteArray content = readFile(lock);
    QCOMPARE(content.size(), 11);
    QVERIFY(QRegularExpression(u"^ *[0-9]+\\n$"_s).match(QString::fromLatin1(content)).hasMatch());
    QCOMPARE(content.trimmed().toLongLong(), QCoreApplication::applicationPid());
    QCOMPARE(QFileInfo(lock).permissions() & QFileDevice::ReadOther, QFileDevice::ReadOther);

    // QLockFile, through which QSerialPort takes its locks, reads it as held by this program.
    QLockFile reader(lock);
    QVERIFY(!reader.tryLock(0));
    qint64 pid = 0;
    QString host;
    QString application;
    QVERIFY(reader.getLockInfo(&pid, &host, &application));
    QCOMPARE(pid, QCoreApplication::applicationPid());

    QCOMPARE(control.setPortOpen(false), CommError());
    QVERIFY(!QFile::exists(lock));
}

void tst_SerialDevice::programHoldingTheDeviceByFlockIsNamed() {
    QProcess holder;
    holder.start(u"flock"_s, {u"--exclusive"_s, m_line->slavePath(), u"sleep"_s, u"30"_s});
    QVERIFY(holder.waitForStarted());
    // flock takes the lock before it starts its command.
    const int probe =
        ::open(QFile::encodeName(m_line->slavePath()).constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    QVERIFY(probe >= 0);
    const auto heldElsewhere = [probe] {
        if (::flock(probe, LOCK_EX | LOCK_NB) != 0)
            return true;
        ::flock(probe, LOCK_UN);
        return false;
    };
    QTRY_VERIFY_WITH_TIMEOUT(heldElsewhere(), waitMs);
    ::close(probe);

    SerialPortControl control(m_line->directory(), accessWith(m_locks->path()));
    QSignalSpy explained(&control, &CommControl::refusalExplained);
    const CommError refusal = control.setPortOpen(true);
    QVERIFY(refusal.has_value());
    QVERIFY2(refusal->contains(u"ほかのプログラムが使用中のようです。"_s), qPrintable(*refusal));
    QVERIFY(!QFile::exists(lockFileOf(m_locks->path(), m_line->slavePath())));
    QVERIFY(explained.wait(30000));
    const QString named = explained.constFirst().constFirst().toString();
    QVERIFY2(named.contains(u"ほかのプログラムが使用中です: "_s), qPrintable(named));
    QVERIFY2(named.contains(u"flock（PID %1）"_s.arg(holder.processId())), qPrintable(named));
    holder.kill();
    QVERIFY(holder.waitForFinished());
}

void tst_SerialDevice::backgroundReleaseHoldsTheDeviceAgainstAnotherProcess() {
    const QString lock = lockFileOf(m_locks->path(), m_line->slavePath());
    SerialPortControl control(m_line->directory(), accessWith(m_locks->path()));
    QCOMPARE(control.setPortOpen(true), CommError());
    const QList<QByteArray> taken = fillLine(control);

    QCOMPARE(control.setPortOpen(false), CommError());

    // The release holds the device and its lock: another instance, root included, is refused
    // with this program named as the holder.
    QVERIFY(QFile::exists(lock));
    const QString refusal = openInAnotherProcess(m_line->slavePath(), m_locks->path());
    QVERIFY2(refusal.contains(u"（PID %1）が使用中です"_s.arg(QCoreApplication::applicationPid())),
             qPrintable(refusal));
    // A program that honours no lock file is kept out too: by the flock, and unless it runs as
    // root, by the exclusive mode.
    QCOMPARE(::chmod(QFile::encodeName(m_line->slavePath()).constData(), 0666), 0);
    if (Unprivileged::unavailable().isEmpty())
        QCOMPARE(Unprivileged::openError(m_line->slavePath()), EBUSY);
    int exclusive = 0;
    QCOMPARE(::ioctl(m_line->slaveFd(), TIOCGEXCL, &exclusive), 0);
    QCOMPARE(exclusive, 1);
    QCOMPARE(::flock(m_line->slaveFd(), LOCK_EX | LOCK_NB), -1);
    // This process says so at once, without waiting for the release.
    QElapsedTimer answered;
    answered.start();
    const CommError again = control.setPortOpen(true);
    qInfo("the opening beside the release answered in %lld ms", answered.elapsed());
    QVERIFY(again.has_value());
    QVERIFY2(again->contains(u"まだ閉じている途中"_s), qPrintable(*again));

    // The far end reads slowly, 20 bytes a second: a pseudo-terminal makes room again only
    // after several hundred bytes were read, so the device takes nothing for half a minute at a
    // time. The rest still goes out whole.
    std::atomic<bool> stop = false;
    QByteArray wire;
    std::thread reader([&] {
        while (!stop) {
            char byte = 0;
            if (::read(m_line->masterFd(), &byte, 1) == 1)
                wire.append(byte);
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    });
    QElapsedTimer released;
    released.start();
    const bool letGo = DeviceRelease::waitFor(m_line->slavePath(), 120000);
    qInfo("the release let the device go after %lld ms", released.elapsed());
    stop = true;
    reader.join();
    QVERIFY(letGo);
    for (QByteArray more; !(more = m_line->readAll(300, 1)).isEmpty();)
        wire += more;

    // Whole frames, in order; the lock went with the release's close.
    const QByteArray sent = taken.join();
    QVERIFY(sent.startsWith(wire));
    qsizetype whole = 0;
    qsizetype offset = 0;
    while (whole < taken.size() && offset + taken[whole].size() <= wire.size())
        offset += taken[whole++].size();
    QCOMPARE(offset, wire.size());
    QVERIFY(!QFile::exists(lock));
    QCOMPARE(control.setPortOpen(true), CommError());
}

int main(int argc, char *argv[]) {
    if (qEnvironmentVariableIsSet(secondDeviceVariable))
        return openAsSecondProcess(argc, argv);
    QCoreApplication application(argc, argv);
    tst_SerialDevice test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_serialdevice.moc"
