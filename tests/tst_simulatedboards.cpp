#include "serial/SimulatedBoards.h"
#include "serial/SystemPortDirectory.h"
#include "support/PseudoTerminal.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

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

private:
    // A folder with no boards in it.
    QString root() const { return m_empty.path(); }
    QTemporaryDir m_empty;
};

QTEST_GUILESS_MAIN(SimulatedBoardsTest)
#include "tst_simulatedboards.moc"
