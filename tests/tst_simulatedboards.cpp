#include "serial/SimulatedBoards.h"
#include "serial/SystemPortDirectory.h"
#include "support/PseudoTerminal.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <atomic>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace Qt::Literals::StringLiterals;

namespace {

// A process id that no process has any more.
pid_t endedProcess() {
    const pid_t child = ::fork();
    if (child == 0)
        ::_exit(0);
    ::waitpid(child, nullptr, 0);
    return child;
}

bool writeFile(const QString &path, const QByteArray &text) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(text) == text.size();
}

} // namespace

enum class Entry {
    Valid,
    EndedProcess,
    ProcessWithoutThePty,
    NotAPty,
    Link,
    LongText,
    BadName,
    OpenFolder,
    LinkedFolder
};
Q_DECLARE_METATYPE(Entry)

enum class Change { BoardRegisters, BoardsFolderMade, DeviceNodeAppears, BoardKilled };
Q_DECLARE_METATYPE(Change)

// Which device the program opens is decided by what stands in the folder of simulated boards:
// only an entry that passes every check is listed.
class SimulatedBoardsTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() {
        if (!PseudoTerminal().isValid())
            QSKIP("this machine gives no pseudo-terminal");
    }

    void onlyAnEntryThatPassesEveryCheckCounts_data() {
        QTest::addColumn<Entry>("entry");
        QTest::addColumn<bool>("listed");
        QTest::newRow("this process on its pseudo-terminal") << Entry::Valid << true;
        QTest::newRow("a process that has ended") << Entry::EndedProcess << false;
        QTest::newRow("a process that does not hold the pseudo-terminal")
            << Entry::ProcessWithoutThePty << false;
        QTest::newRow("a path that is no pseudo-terminal") << Entry::NotAPty << false;
        QTest::newRow("an entry that is a link") << Entry::Link << false;
        QTest::newRow("an entry with more than a path") << Entry::LongText << false;
        QTest::newRow("a file that is not named as an entry") << Entry::BadName << false;
        QTest::newRow("a folder that others may enter") << Entry::OpenFolder << false;
        QTest::newRow("a folder that is a link") << Entry::LinkedFolder << false;
    }

    void onlyAnEntryThatPassesEveryCheckCounts() {
        QFETCH(Entry, entry);
        QFETCH(bool, listed);
        PseudoTerminal pty;
        QTemporaryDir root;
        QString folder = root.filePath(u"boards"_s);
        QVERIFY(QDir().mkdir(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        const QByteArray path = pty.slavePath().toLatin1() + '\n';
        pid_t pid = ::getpid();
        QString name = simulatedboards::entryName(pid);
        QByteArray text = path;
        switch (entry) {
        case Entry::Valid:
            break;
        case Entry::EndedProcess:
            pid = endedProcess();
            name = simulatedboards::entryName(pid);
            break;
        case Entry::ProcessWithoutThePty:
            pid = ::getppid();
            name = simulatedboards::entryName(pid);
            break;
        case Entry::NotAPty:
            text = "/dev/null\n";
            break;
        case Entry::Link:
            QVERIFY(writeFile(root.filePath(u"elsewhere"_s), path));
            QVERIFY(QFile::link(root.filePath(u"elsewhere"_s), folder + u'/' + name));
            break;
        case Entry::LongText:
            text = path + QByteArray(100, ' ');
            break;
        case Entry::BadName:
            name = u"board-%1"_s.arg(pid);
            break;
        case Entry::OpenFolder:
            QVERIFY(::chmod(QFile::encodeName(folder).constData(), 0755) == 0);
            break;
        case Entry::LinkedFolder:
            QVERIFY(QFile::link(folder, root.filePath(u"linked"_s)));
            folder = root.filePath(u"linked"_s);
            break;
        }
        if (entry != Entry::Link)
            QVERIFY(writeFile(folder + u'/' + name, text));

        const QList<PortDevice> boards = simulatedboards::find(folder);
        QCOMPARE(boards.size(), listed ? 1 : 0);
        if (listed) {
            QCOMPARE(boards.first().path, pty.slavePath());
            QVERIFY(boards.first().description.contains(pty.slavePath()));
            QVERIFY(boards.first().description.startsWith(u"シミュレートされた Marvex ボード"_s));
        }
    }

    // The simulated boards come after every device of the machine, so that none of them changes
    // its number; with the entry gone, the board is gone from the list.
    void boardsComeAfterTheMachinesDevices() {
        PseudoTerminal pty;
        QTemporaryDir folder;
        QVERIFY(::chmod(QFile::encodeName(folder.path()).constData(), 0700) == 0);
        const QString entry = folder.filePath(simulatedboards::entryName(::getpid()));
        QVERIFY(writeFile(entry, pty.slavePath().toLatin1() + '\n'));
        const QList<PortDevice> machine = SystemPortDirectory(root()).devices();
        const QList<PortDevice> devices = SystemPortDirectory(folder.path()).devices();
        QCOMPARE(devices.size(), machine.size() + 1);
        QCOMPARE(devices.last().path, pty.slavePath());
        for (int i = 0; i < machine.size(); ++i)
            QCOMPARE(devices[i].path, machine[i].path);
        QVERIFY(QFile::remove(entry));
        QCOMPARE(SystemPortDirectory(folder.path()).devices().size(), machine.size());
    }

    // What changes on the machine after the list was first read is seen by a later ask, as far
    // as the folders that the list watches tell, and the asking thread never reads the machine's
    // devices itself.
    void theListFollowsTheMachine_data() {
        QTest::addColumn<Change>("change");
        QTest::newRow("a board registers, then deregisters") << Change::BoardRegisters;
        QTest::newRow("the boards' folder is made after the start") << Change::BoardsFolderMade;
        QTest::newRow("a device node appears, then goes") << Change::DeviceNodeAppears;
        QTest::newRow("a board is killed and its entry stays") << Change::BoardKilled;
    }

    void theListFollowsTheMachine() {
        QFETCH(Change, change);
        PseudoTerminal pty;
        QTemporaryDir root;
        const QString dev = root.filePath(u"dev"_s);
        const QString boards = root.filePath(u"boards"_s);
        const QString entry = boards + u'/' + simulatedboards::entryName(::getpid());
        const auto makeBoardsFolder = [&] {
            return QDir().mkdir(boards, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        };
        const auto registerBoard = [&] {
            return writeFile(entry, pty.slavePath().toLatin1() + '\n');
        };
        QVERIFY(QDir().mkdir(dev));
        QVERIFY(writeFile(dev + u"/ttyS1"_s, {}));
        if (change != Change::BoardsFolderMade)
            QVERIFY(makeBoardsFolder());
        if (change == Change::BoardKilled)
            QVERIFY(registerBoard());

        std::atomic<bool> readOnAskingThread = false;
        QThread *const asking = QThread::currentThread();
        // The device nodes in the stand-in for /dev, as the machine's device database reports
        // them: unordered.
        const auto nodes = [&readOnAskingThread, asking, dev] {
            if (QThread::currentThread() == asking)
                readOnAskingThread = true;
            QList<PortDevice> devices;
            for (const QString &name : QDir(dev).entryList(QDir::Files, QDir::Reversed))
                devices.append({u"/dev/"_s + name, {}, {}, {}});
            return devices;
        };
        // The real /dev/pts only where it is needed: other programs' terminals change it.
        QStringList deviceFolders{dev};
        if (change == Change::BoardKilled)
            deviceFolders << u"/dev/pts"_s;
        const SystemPortDirectory directory(PortSources{.simulatedBoardsFolder = boards,
                                                        .deviceFolders = deviceFolders,
                                                        .machineDevices = nodes});
        const auto paths = [&directory] {
            QStringList paths;
            for (const PortDevice &device : directory.devices())
                paths << device.path;
            return paths;
        };
        QStringList expected{u"/dev/ttyS1"_s};
        if (change == Change::BoardKilled)
            expected << pty.slavePath();
        QCOMPARE(paths(), expected);

        switch (change) {
        case Change::BoardsFolderMade:
            QVERIFY(makeBoardsFolder());
            [[fallthrough]];
        case Change::BoardRegisters:
            QVERIFY(registerBoard());
            expected << pty.slavePath();
            break;
        case Change::DeviceNodeAppears:
            for (const QString &name : {u"ttyUSB0"_s, u"ttyS10"_s, u"ttyS2"_s})
                QVERIFY(writeFile(dev + u'/' + name, {}));
            expected =
                QStringList{u"/dev/ttyUSB0"_s, u"/dev/ttyS1"_s, u"/dev/ttyS2"_s, u"/dev/ttyS10"_s};
            break;
        case Change::BoardKilled:
            pty.closeMaster();
            expected.removeLast();
            break;
        }
        QTRY_COMPARE(paths(), expected);

        // And back: the board deregisters, the adapter is pulled.
        if (change == Change::BoardRegisters) {
            QVERIFY(QFile::remove(entry));
            expected.removeLast();
        } else if (change == Change::DeviceNodeAppears) {
            QVERIFY(QFile::remove(dev + u"/ttyUSB0"_s));
            expected.removeFirst();
        }
        QTRY_COMPARE(paths(), expected);
        QVERIFY(!readOnAskingThread);
    }

    // The list is read first when it is read ahead or asked for, not when it is made: a reading
    // then would compete with what its owner does next, such as showing its window. The reading
    // ahead serves the first ask.
    void theListIsReadWhenFirstWanted() {
        QTemporaryDir root;
        std::atomic<int> readings = 0;
        const SystemPortDirectory directory(
            PortSources{.simulatedBoardsFolder = root.filePath(u"boards"_s),
                        .deviceFolders = {root.path()},
                        .machineDevices = [&readings] {
                            ++readings;
                            return QList<PortDevice>{{u"/dev/ttyS1"_s, {}, {}, {}}};
                        }});
        // Time enough for a reading started at the making to have begun.
        QTest::qWait(200);
        QCOMPARE(readings.load(), 0);
        directory.readAhead();
        QTRY_COMPARE(readings.load(), 1);
        QCOMPARE(directory.devices().size(), 1);
        QCOMPARE(readings.load(), 1);
    }

private:
    // A folder with no boards in it.
    QString root() const { return m_empty.path(); }
    QTemporaryDir m_empty;
};

QTEST_GUILESS_MAIN(SimulatedBoardsTest)
#include "tst_simulatedboards.moc"
