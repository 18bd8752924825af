#include "composer/CommandRowView.h"
#include "monitor/MonitorWidget.h"
#include "serial/ComPortDialog.h"
#include "serial/StatusTimer.h"
#include "serial/TxRx.h"
#include "serial/frmComPort.h"
#include "support/MainWindowHarness.h"
#include "support/PseudoTerminal.h"

#include <QAccessible>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QInputMethodEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include <cerrno>

using namespace Qt::Literals::StringLiterals;

namespace {

const QString startLabel6 = u"ポート設定内容"_s;
// Serves twice: it is Label7's text at start-up, and the tool tip that Label7 goes back to once a
// message with a reason has gone.
const QString startLabel7 = u"ステータスの表示"_s;

enum class State { Start, Configured, Open, Closed };
// OpenWithdrawn: the opening succeeds, then the control gives it up, as it does once another
// program is found on the line.
enum class Action { SettingsOK, SettingsCancel, Open, OpenRefused, OpenWithdrawn, Close };
// How the window comes to hear that the device went.
enum class LossPath { Reported, FoundBySend, SendBeforeTheReport };
// What stands in the way of a send, beside the line itself.
enum class Obstacle { None, FullQueue, LostPort };

const QString lossReason =
    u"回線が切れました（デバイスが取り外されたか、相手が回線を閉じました）。"_s;

// What the program writes to standard error while it lives.
class StandardErrorLog {
public:
    // The handler that was there, QtTest's own included, gets nothing while this object lives.
    // QTest::ignoreMessage therefore cannot be combined with it. The list is cleared here, so
    // lines left by an earlier log are not counted.
    StandardErrorLog()
        : m_previous(qInstallMessageHandler(&StandardErrorLog::record)) {
        s_lines.clear();
    }
    ~StandardErrorLog() { qInstallMessageHandler(m_previous); }
    // A copy would put the previous handler back twice, the first time while the other object was
    // still meant to be recording.
    StandardErrorLog(const StandardErrorLog &) = delete;
    StandardErrorLog &operator=(const StandardErrorLog &) = delete;

    static QStringList lines() { return s_lines; }

private:
    static void record(QtMsgType, const QMessageLogContext &, const QString &text) {
        s_lines << text;
    }
    // Static because Qt takes a plain function pointer as message handler, which carries no
    // object. Two logs alive at once would share this list, and the second would empty it for the
    // first.
    static inline QStringList s_lines;
    QtMessageHandler m_previous;
};

// The operator's answer that makes an apply visible: another speed, then OK.
void chooseFastAndPressOK(ComPortDialog &dialog) {
    // The speed differs from the 9600 that a plain configurePort() applies, so Label6 shows
    // whether this answer was taken: 19200,N,8,1 against 9600,N,8,1.
    dialog.cboSpeed()->setCurrentIndex(dialog.cboSpeed()->findText(u"19200"_s));
    MainWindowHarness::pressOK(dialog);
}

void reach(MainWindowHarness &h, State state) {
    if (state == State::Start)
        return;
    h.configurePort();
    if (state == State::Configured)
        return;
    QTest::mouseClick(h.form->Command4(), Qt::LeftButton);
    // Frames go out once the look for other programs on the device has found none.
    QTRY_VERIFY(!h.comm().checkingHolders());
    if (state == State::Open)
        return;
    QTest::mouseClick(h.form->Command5(), Qt::LeftButton);
}

void act(MainWindowHarness &h, Action action) {
    switch (action) {
    case Action::SettingsOK:
        h.configurePort(chooseFastAndPressOK);
        break;
    case Action::SettingsCancel:
        h.configurePort(MainWindowHarness::pressCancel);
        break;
    case Action::OpenRefused:
        h.refuseOpen = EBUSY;
        [[fallthrough]];
    case Action::Open:
        QTest::mouseClick(h.form->Command4(), Qt::LeftButton);
        break;
    case Action::OpenWithdrawn:
        QTest::mouseClick(h.form->Command4(), Qt::LeftButton);
        QCOMPARE(h.comm().setPortOpen(false), CommError());
        Q_EMIT h.comm().openingWithdrawn(
            u"Com1（/fake/ttyF0）は、ほかのプログラムも開いていました"_s);
        break;
    case Action::Close:
        QTest::mouseClick(h.form->Command5(), Qt::LeftButton);
        break;
    }
}

// A port list that tells what the window asks of it, and whether the window was exposed at each
// reading ahead.
class PortDirectoryProbe final : public PortDirectory {
public:
    QList<PortDevice> devices() const override {
        ++m_asks;
        return {};
    }
    void readAhead() const override {
        const QWindow *window = m_window ? m_window->windowHandle() : nullptr;
        m_readAheads << (window && window->isExposed());
    }

    void setWindow(const QWidget *window) { m_window = window; }
    int asks() const { return m_asks; }
    QList<bool> readAheads() const { return m_readAheads; }

private:
    const QWidget *m_window = nullptr;
    mutable int m_asks = 0;
    mutable QList<bool> m_readAheads;
};

// The buttons and the settings label of the closed state.
bool showsClosedState(const FormMarvex &form) {
    return !form.Command2()->isEnabled() && form.Command3()->isEnabled() &&
           form.Command4()->isEnabled() && !form.Command5()->isEnabled() &&
           !form.Label6()->isEnabled();
}

} // namespace

// The data tables keep these enums as meta types, for addColumn and QFETCH. The macro must stand
// at global scope, hence after the unnamed namespace has ended.
Q_DECLARE_METATYPE(State)
Q_DECLARE_METATYPE(Action)
Q_DECLARE_METATYPE(LossPath)
Q_DECLARE_METATYPE(Obstacle)

class MainWindowTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void startUp() {
        MainWindowHarness h;
        FormMarvex &form = *h.form;
        QVERIFY(!form.Command2()->isEnabled());
        QVERIFY(form.Command3()->isEnabled());
        // Opening is barred until settings have been applied once. Label6 is enabled even so,
        // unlike after a close.
        QVERIFY(!form.Command4()->isEnabled());
        QVERIFY(!form.Command5()->isEnabled());
        QCOMPARE(form.Label7()->text(), startLabel7);
        QCOMPARE(form.Label6()->text(), startLabel6);
        QVERIFY(form.Label6()->isEnabled());
        QCOMPARE(form.Combo81(0)->currentText(), u"&H0D(CR)"_s);
        QCOMPARE(form.Combo81(1)->currentText(), u"&H0D(CR)"_s);
        // The texts in the two combo boxes must have reached TxRx as well: &H0D is 13, and the
        // second place of the pair is 0 because a single character is chosen.
        QCOMPARE(form.txRx().RxDelimiter(), (DelimiterPair{13, 0}));
        QCOMPARE(form.txRx().TxDelimiter(), (DelimiterPair{13, 0}));
        QCOMPARE(form.rowView().combo(1)->currentText(), u":OUTPUT"_s);
        QCOMPARE(form.rowView().preview()->text(), u":OUTPUT BYTE0,255"_s);
        QVERIFY(form.Text2()->text().isEmpty());
        // Nothing is loaded before it is needed.
        QVERIFY(h.made.isEmpty());
        QCOMPARE(form.windowTitle(), u"Marvex サンプルプログラム（ドラヴォルト株式会社）"_s);
        QCOMPARE(form.size(), QSize(641, 424));
    }

    // The port list is read once the window is shown, neither while it is made nor while it
    // shows: the reading's files in /sys slow the showing down. The window asks for no list
    // itself.
    void portListReadOnceShown() {
        auto directory = std::make_shared<PortDirectoryProbe>();
        FormMarvex form(
            CommControlSource{directory, [](std::shared_ptr<const PortDirectory> ports) {
                                  return std::make_unique<SerialPortControl>(std::move(ports));
                              }});
        directory->setWindow(&form);
        form.show();
        QVERIFY(directory->readAheads().isEmpty());
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        QTRY_COMPARE(directory->readAheads(), QList<bool>{true});
        QCOMPARE(directory->asks(), 0);
    }

    // Tab visits the controls that can take focus in the window's order, skipping the disabled
    // and hidden ones.
    void focusOrder() {
        MainWindowHarness h;
        // The open state decides which buttons belong in the list: Command5 and Command2 are
        // enabled, while Command3 and Command4 are disabled and must be passed over.
        reach(h, State::Open);
        h.form->show();
        QApplication::setActiveWindow(h.form.get());
        // Without an active window QApplication::focusWidget() gives null, and the first
        // comparison would fail whatever the tab order is.
        QVERIFY(QTest::qWaitForWindowActive(h.form.get()));
        FormMarvex &form = *h.form;
        // Eight controls and then the first one again, so the walk also proves that Tab wraps
        // round from field(3) to the start and that no further control sits in between.
        const QList<QWidget *> order{form.Combo81(1),
                                     form.Combo81(0),
                                     form.Command5(),
                                     form.Command2(),
                                     form.Text2(),
                                     form.rowView().combo(1),
                                     form.rowView().combo(2),
                                     form.rowView().field(3),
                                     form.Combo81(1)};
        form.Combo81(1)->setFocus();
        for (QWidget *expected : order) {
            QCOMPARE(QApplication::focusWidget(), expected);
            // The key goes to whatever has the focus now, not to the expected widget, so the chain
            // is followed as an operator would follow it.
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        }
    }

    void stateTable_data() {
        QTest::addColumn<State>("from");
        QTest::addColumn<Action>("action");
        QTest::addColumn<bool>("send");
        QTest::addColumn<bool>("settings");
        QTest::addColumn<bool>("open");
        QTest::addColumn<bool>("close");
        QTest::addColumn<bool>("label6Enabled");
        QTest::addColumn<QString>("label6");
        QTest::addColumn<QString>("label7");

        const QString first = u"9600,N,8,1"_s;
        const QString fast = u"19200,N,8,1"_s;
        const QString done = u"ポート設定完了"_s;
        const QString opened = u"ポートオープン完了"_s;
        const QString failed = u"ポートオープン失敗"_s;
        const QString closed = u"ポートクローズ完了"_s;
        using S = State;
        using A = Action;

        // clang-format off
        QTest::newRow("start, settings OK")      << S::Start << A::SettingsOK     << false << true  << true  << false << true  << fast        << done;
        QTest::newRow("start, settings cancel")  << S::Start << A::SettingsCancel << false << true  << false << false << true  << startLabel6 << startLabel7;
        QTest::newRow("start, open (disabled)")  << S::Start << A::Open           << false << true  << false << false << true  << startLabel6 << startLabel7;
        QTest::newRow("start, close (disabled)") << S::Start << A::Close          << false << true  << false << false << true  << startLabel6 << startLabel7;

        QTest::newRow("configured, settings OK")     << S::Configured << A::SettingsOK     << false << true  << true  << false << true << fast  << done;
        // The label still reads the apply's message, so the settings are copied again.
        QTest::newRow("configured, settings cancel") << S::Configured << A::SettingsCancel << false << true  << true  << false << true << first << done;
        QTest::newRow("configured, open")            << S::Configured << A::Open           << true  << false << false << true  << true << first << opened;
        QTest::newRow("configured, open refused")    << S::Configured << A::OpenRefused    << false << true  << true  << false << true << first << failed;
        QTest::newRow("configured, open withdrawn")  << S::Configured << A::OpenWithdrawn  << false << true  << true  << false << true << first << failed;
        QTest::newRow("configured, close (disabled)")<< S::Configured << A::Close          << false << true  << true  << false << true << first << done;

        QTest::newRow("open, settings (disabled)") << S::Open << A::SettingsOK << true  << false << false << true  << true  << first << opened;
        QTest::newRow("open, open (disabled)")     << S::Open << A::Open       << true  << false << false << true  << true  << first << opened;
        QTest::newRow("open, close")               << S::Open << A::Close      << false << true  << true  << false << false << first << closed;

        QTest::newRow("closed, settings OK")      << S::Closed << A::SettingsOK     << false << true  << true  << false << false << fast  << done;
        QTest::newRow("closed, settings cancel")  << S::Closed << A::SettingsCancel << false << true  << true  << false << false << first << closed;
        QTest::newRow("closed, open")             << S::Closed << A::Open           << true  << false << false << true  << true  << first << opened;
        QTest::newRow("closed, open refused")     << S::Closed << A::OpenRefused    << false << true  << true  << false << false << first << failed;
        QTest::newRow("closed, open withdrawn")   << S::Closed << A::OpenWithdrawn  << false << true  << true  << false << false << first << failed;
        QTest::newRow("closed, close (disabled)") << S::Closed << A::Close          << false << true  << true  << false << false << first << closed;
        // clang-format on
    }

    void stateTable() {
        QFETCH(State, from);
        QFETCH(Action, action);
        MainWindowHarness h;
        h.form->show();
        reach(h, from);
        act(h, action);

        // QTEST compares with the column of the given name in the current row, and names that row
        // when it fails.
        QTEST(h.form->Command2()->isEnabled(), "send");
        QTEST(h.form->Command3()->isEnabled(), "settings");
        QTEST(h.form->Command4()->isEnabled(), "open");
        QTEST(h.form->Command5()->isEnabled(), "close");
        QTEST(h.form->Label6()->isEnabled(), "label6Enabled");
        QTEST(h.form->Label6()->text(), "label6");
        QTEST(h.form->Label7()->text(), "label7");
        // In every row Command5 is enabled exactly when the port is really open. In the start rows
        // where no dialog was shown there is no control to ask; the test for an empty list comes
        // first and makes the left side false.
        QCOMPARE(!h.made.isEmpty() && h.comm().portOpen(), h.form->Command5()->isEnabled());
    }

    void statusClearsAfterTheLatestMessage() {
        MainWindowHarness h;
        h.configurePort();
        QTest::mouseClick(h.form->Command4(), Qt::LeftButton);
        QCOMPARE(h.form->Label7()->text(), u"ポートオープン完了"_s);
        // The apply's and the open's messages come back to back, and the second must be the one
        // that stands. 5000 ms leaves room beyond the 3000 ms a message lasts, so a slow machine
        // does not fail the test.
        QTRY_VERIFY_WITH_TIMEOUT(h.form->Label7()->text().isEmpty(), 5000);
    }

    // The caption stays the short one; the reason stands as the label's tool tip while it does.
    void failedOpenGivesItsReasonAsTheToolTip() {
        MainWindowHarness h;
        h.configurePort();
        h.refuseOpen = EACCES;
        QTest::ignoreMessage(QtWarningMsg,
                             QRegularExpression(u"^Com1（/fake/ttyF0）を開けません。"_s));
        QTest::mouseClick(h.form->Command4(), Qt::LeftButton);
        QCOMPARE(h.form->Label7()->text(), u"ポートオープン失敗"_s);
        const QString why = h.form->comPort().openRefusal();
        QVERIFY2(why.startsWith(u"Com1（/fake/ttyF0）を開けません。"_s), qPrintable(why));
        QCOMPARE(h.form->Label7()->toolTip(), why);

        QTRY_VERIFY_WITH_TIMEOUT(h.form->Label7()->text().isEmpty(), 5000);
        QCOMPARE(h.form->Label7()->toolTip(), startLabel7);

        // A fuller reason that comes later stands only while the refusal does.
        const QString fuller = why + u"ほかのプログラムが使用中です: minicom（PID 4711）。"_s;
        QTest::ignoreMessage(QtWarningMsg, why.toUtf8().constData());
        QTest::mouseClick(h.form->Command4(), Qt::LeftButton);
        QTest::ignoreMessage(QtWarningMsg, fuller.toUtf8().constData());
        Q_EMIT h.comm().refusalExplained(fuller);
        QCOMPARE(h.form->Label7()->toolTip(), fuller);
        QCOMPARE(h.form->comPort().openRefusal(), fuller);
        QTRY_VERIFY_WITH_TIMEOUT(h.form->Label7()->text().isEmpty(), 5000);
        QTest::ignoreMessage(QtWarningMsg, fuller.toUtf8().constData());
        Q_EMIT h.comm().refusalExplained(fuller);
        QCOMPARE(h.form->Label7()->toolTip(), startLabel7);

        // A message that replaces it while it stands takes the reason away.
        QTest::ignoreMessage(QtWarningMsg, why.toUtf8().constData());
        QTest::mouseClick(h.form->Command4(), Qt::LeftButton);
        h.refuseOpen = 0;
        QTest::mouseClick(h.form->Command4(), Qt::LeftButton);
        QCOMPARE(h.form->Label7()->text(), u"ポートオープン完了"_s);
        QCOMPARE(h.form->Label7()->toolTip(), startLabel7);
    }

    // "PORT閉" on a line that stopped within a frame: the window is closed at once and takes the
    // operator's presses again; what the line owes goes to the background. A frame that starts
    // there gets its "S: " line then, and what did not go out stands in the tool tip, however
    // long after the close, until the next message takes its place.
    void aCloseLeavesWhatTheLineOwesToTheBackground() {
        MainWindowHarness h;
        h.form->show();
        reach(h, State::Open);
        h.device().setRoom(10);
        QTest::mouseClick(h.form->Command2(), Qt::LeftButton);
        QTest::mouseClick(h.form->Command2(), Qt::LeftButton);
        const QString line = u"S: :OUTPUT BYTE0,255<0D>\r\n"_s;
        QCOMPARE(h.form->Text2()->text(), line);
        const std::shared_ptr<const FakeDevice::Record> record = h.device().record();

        bool turned = false;
        QTimer::singleShot(0, h.form.get(), [&] { turned = true; });
        QTest::mouseClick(h.form->Command5(), Qt::LeftButton);
        QVERIFY(!turned);
        QVERIFY(showsClosedState(*h.form));
        QCOMPARE(h.form->Label7()->text(), u"ポートクローズ完了"_s);
        QCOMPARE(h.form->Label7()->toolTip(), startLabel7);
        QVERIFY(record->released);
        DeviceRelease::Owed &owed = *std::const_pointer_cast<FakeDevice::Record>(record)->released;
        QCOMPARE(owed.frames.frames(), 2);

        owed.starts->add(":OUTPUT BYTE0,255\r");
        QTRY_COMPARE(h.form->Text2()->text(), line.repeated(2));
        QTRY_VERIFY_WITH_TIMEOUT(h.form->Label7()->text().isEmpty(), 5000);
        const QString report =
            u"デバイスが 60.0 秒のあいだ何も受け取らなかったため、送信中だったコマンドの残り 12 "
            u"バイトを破棄しました（コマンドは途中で切れています）。"_s;
        owed.unsent(report);
        QTRY_COMPARE(h.form->Label7()->toolTip(), report);
        QTest::mouseClick(h.form->Command4(), Qt::LeftButton);
        QVERIFY(h.comm().portOpen());
        QCOMPARE(h.form->Label7()->toolTip(), startLabel7);
    }

    void closeButtonDiscardsTheControl() {
        MainWindowHarness h;
        h.configurePort(chooseFastAndPressOK);
        QCOMPARE(h.form->Label6()->text(), u"19200,N,8,1"_s);
        QCOMPARE(h.made.size(), 1);

        // Within 3000 ms the label still reads the apply's message; the settings are read from
        // the control loaded afresh.
        h.configurePort([](ComPortDialog &dialog) { dialog.close(); });
        // The list keeps its entry for a destroyed control as a null pointer. Size 2 with a null
        // first entry therefore means one control destroyed and one made in its place.
        QVERIFY(h.made.first().isNull());
        QCOMPARE(h.made.size(), 2);
        // The lower-case n is the proof that the text was read from the new control: the discarded
        // one had 19200,N,8,1 applied.
        QCOMPARE(h.form->Label6()->text(), u"9600,n,8,1"_s);
        QVERIFY(h.form->Command4()->isEnabled());

        QTest::mouseClick(h.form->Command4(), Qt::LeftButton);
        QCOMPARE(h.form->Label7()->text(), u"ポートオープン完了"_s);
        QCOMPARE(h.form->Label6()->text(), u"9600,n,8,1"_s);
        QCOMPARE(h.comm().commPort(), 1);
    }

    void nextShowingKeepsTheCancelledChoice() {
        MainWindowHarness h;
        h.configurePort([](ComPortDialog &dialog) {
            // Entry 0 is Even, which differs from the parity in force, so the choice can be
            // recognised at the next showing.
            dialog.cboParity()->setCurrentIndex(0);
            MainWindowHarness::pressCancel(dialog);
        });
        QString parity;
        h.configurePort([&parity](ComPortDialog &dialog) {
            parity = dialog.cboParity()->currentText();
            MainWindowHarness::pressCancel(dialog);
        });
        // The dialog remembers the choice, but the control does not get it. Its settings still
        // have the lower-case n, so nothing was applied by either showing.
        QCOMPARE(parity, u"Even"_s);
        QCOMPARE(h.comm().settings(), u"9600,n,8,1"_s);
    }

    void refusedPortShowsTheWarningAndKeepsTheDialog() {
        MainWindowHarness h;
        QString warning;
        bool dialogStillShown = false;
        h.configurePort([&](ComPortDialog &dialog) {
            dialog.cboPort()->setCurrentIndex(1);
            QTimer::singleShot(0, &dialog, [&] {
                auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
                QVERIFY(box);
                warning = box->text();
                QCOMPARE(box->icon(), QMessageBox::Warning);
                box->accept();
            });
            MainWindowHarness::pressOK(dialog);
            dialogStillShown = dialog.isVisible();
            QCOMPARE(dialog.cboPort()->currentText(), u"Com2"_s);
            MainWindowHarness::pressCancel(dialog);
        });
        QCOMPARE(warning, u"Com2 に対応するシリアル デバイスがありません。"_s);
        QVERIFY(dialogStillShown);
        QCOMPARE(h.comm().commPort(), 1);
        QVERIFY(!h.form->Command4()->isEnabled());
        QCOMPARE(h.form->Label7()->text(), startLabel7);
    }

    void sendWritesThePreviewAndLogsIt() {
        MainWindowHarness h;
        reach(h, State::Open);
        QTest::mouseClick(h.form->Command2(), Qt::LeftButton);
        QCOMPARE(h.device().record()->taken, ":OUTPUT BYTE0,255\r");
        QCOMPARE(h.form->Text2()->text(), u"S: :OUTPUT BYTE0,255<0D>\r\n"_s);
    }

    void refusedSendIsReportedAndSendsNothing() {
        MainWindowHarness h;
        reach(h, State::Open);
        QLineEdit *data = h.form->rowView().field(3);
        data->selectAll();
        // Japanese comes in from the input method as a committed string.
        QInputMethodEvent typed;
        typed.setCommitString(u"全角"_s);
        QApplication::sendEvent(data, &typed);
        QCOMPARE(h.form->rowView().preview()->text(), u":OUTPUT BYTE0,全角"_s);
        QTest::mouseClick(h.form->Command2(), Qt::LeftButton);
        QVERIFY(h.device().record()->taken.isEmpty());
        QVERIFY(h.form->Text2()->text().isEmpty());
        QVERIFY(h.form->Label7()->text().contains(u"2 バイト文字"_s));
        QVERIFY(h.form->Command5()->isEnabled());
    }

    void receivedLineStaysOpenAcrossCloseAndReopen() {
        MainWindowHarness h;
        reach(h, State::Open);
        h.receive("AB");
        QTest::mouseClick(h.form->Command5(), Qt::LeftButton);
        QTest::mouseClick(h.form->Command4(), Qt::LeftButton);
        h.receive("C\r");
        QCOMPARE(h.form->Text2()->text(), u"R: ABC<0D>\r\n"_s);
    }

    void lostPortGivesTheClosedStateAndOneMessage() {
        MainWindowHarness h;
        reach(h, State::Open);
        h.receive("OK\r");
        h.device().hangUp(true);
        QTRY_VERIFY(!h.form->Command5()->isEnabled());
        const QString message = h.form->Label7()->text();
        QVERIFY(message.contains(lossReason));
        // The narrow label cuts the reason short; its tool tip holds it whole while it stands.
        QCOMPARE(h.form->Label7()->toolTip(), message);
        Q_EMIT h.comm().portLost(u"もう一度"_s);
        QCOMPARE(h.form->Label7()->text(), message);

        QVERIFY(showsClosedState(*h.form));
        QCOMPARE(h.form->Text2()->text(), u"R: OK<0D>\r\n"_s);

        QTRY_COMPARE_WITH_TIMEOUT(h.form->Label7()->text(), QString(), 5000);
        QCOMPARE(h.form->Label7()->toolTip(), u"ステータスの表示"_s);

        // Plugged in again, the port opens as before.
        QTest::mouseClick(h.form->Command4(), Qt::LeftButton);
        QVERIFY(h.comm().portOpen());
    }

    // However the window hears of it, a loss gives one message with the loss's reason and the
    // closed state; frames that were waiting for the board never show as sent.
    void lossPaths_data() {
        QTest::addColumn<LossPath>("path");
        QTest::addColumn<int>("waiting");
        QTest::newRow("reported by the control") << LossPath::Reported << 0;
        QTest::newRow("found by a send") << LossPath::FoundBySend << 0;
        QTest::newRow("a send before the report comes") << LossPath::SendBeforeTheReport << 0;
        QTest::newRow("reported, frames waiting") << LossPath::Reported << 3;
        QTest::newRow("a send before the report, frames waiting")
            << LossPath::SendBeforeTheReport << 3;
    }

    void lossPaths() {
        QFETCH(LossPath, path);
        QFETCH(int, waiting);
        MainWindowHarness h;
        reach(h, State::Open);
        QSignalSpy lost(&h.comm(), &CommControl::portLost);
        // The device takes a few bytes of the first frame; the others wait behind it.
        h.device().setRoom(10);
        for (int press = 0; press < waiting; ++press)
            QTest::mouseClick(h.form->Command2(), Qt::LeftButton);
        const QString sent = h.form->Text2()->text();
        QCOMPARE(sent.count(u"S: "_s), std::min(waiting, 1));

        h.device().hangUp(path != LossPath::FoundBySend);
        if (path != LossPath::Reported)
            QTest::mouseClick(h.form->Command2(), Qt::LeftButton);
        QTRY_VERIFY(!h.form->Command5()->isEnabled());
        QTest::qWait(20);

        // The reason goes on to say what the loss dropped of the frames waiting.
        const QString message = h.form->Label7()->text();
        QVERIFY2(message.startsWith(u"通信ポートが切断されました: "_s + lossReason),
                 qPrintable(message));
        QCOMPARE(message.contains(u"送っていません"_s), waiting > 1);
        QCOMPARE(h.form->Label7()->toolTip(), message);
        QCOMPARE(lost.count(), 1);
        QVERIFY(!h.comm().portOpen());
        QVERIFY(!h.form->Command2()->isEnabled());
        QVERIFY(h.form->Command4()->isEnabled());
        QCOMPARE(h.form->Text2()->text(), sent);
    }

    // The label shows the start of a refusal; its tool tip and standard error have all of it,
    // and nothing that comes after the refusal takes the reason away while it stands. Only a
    // lost port closes the window's port; the refused frame goes nowhere and shows nowhere.
    void refusalsCanBeReadInFull_data() {
        QTest::addColumn<Obstacle>("obstacle");
        QTest::addColumn<QString>("data");
        QTest::addColumn<QString>("caption");
        QTest::addColumn<QString>("reasonEnds");
        QTest::addColumn<bool>("logged");
        QTest::addColumn<bool>("open");

        QTest::newRow("a two-byte character") << Obstacle::None << u"全角"_s << QString()
                                              << u"1 バイト文字だけが送れます。"_s << true << true;
        QTest::newRow("not in code page 932")
            << Obstacle::None << u"1¢"_s << QString() << u"コード ページ 932 にない文字です。"_s
            << true << true;
        // Not from the operator's field, which takes no control character, but from the program.
        QTest::newRow("a control character")
            << Obstacle::None << u"1\r\n*RST"_s << QString()
            << u"コマンドに制御文字は入れられません。"_s << true << true;
        QTest::newRow("too long for the transmit buffer")
            << Obstacle::None << QString(300, u'1') << QString() << u"バイトを超えます。"_s << true
            << true;
        QTest::newRow("a full queue")
            << Obstacle::FullQueue << QString(250, u'7') << u"送信ﾊﾞｯﾌｧ ﾌﾙ ｴﾗｰが発生しました。 "_s
            << u"このコマンドは送っていません。"_s << true << true;
        // The control has written the loss out itself.
        QTest::newRow("a lost port, right after the hang-up")
            << Obstacle::LostPort << u"1"_s << u"通信ポートが切断されました: "_s + lossReason
            << lossReason << false << false;
    }

    void refusalsCanBeReadInFull() {
        QFETCH(Obstacle, obstacle);
        QFETCH(QString, data);
        QFETCH(QString, caption);
        QFETCH(QString, reasonEnds);
        QFETCH(bool, logged);
        QFETCH(bool, open);
        MainWindowHarness h;
        reach(h, State::Open);
        h.form->row().Text6(3).setText(data);
        if (obstacle == Obstacle::FullQueue)
            h.fillTransmitQueue();
        if (obstacle == Obstacle::LostPort)
            h.device().hangUp(true);
        const std::shared_ptr<const FakeDevice::Record> record = h.device().record();
        const qsizetype taken = record->taken.size();
        const QString pane = h.form->Text2()->text();

        StandardErrorLog log;
        QTest::mouseClick(h.form->Command2(), Qt::LeftButton);
        // A full queue is told by the control's event, from the event loop.
        QTest::qWait(20);
        const QString reason = h.form->Label7()->toolTip();
        QVERIFY2(reason.endsWith(reasonEnds), qPrintable(reason));
        QCOMPARE(h.form->Label7()->text(), caption.isEmpty() ? reason : caption);
        QCOMPARE(log.lines(), logged ? QStringList{reason} : QStringList{});
        QCOMPARE(record->taken.size(), taken);
        QCOMPARE(h.form->Text2()->text(), pane);
        QCOMPARE(h.comm().portOpen(), open);
        QCOMPARE(h.form->Command2()->isEnabled(), open);
        QCOMPARE(h.form->Command5()->isEnabled(), open);

        // What follows (the loss's report) leaves it standing.
        QTest::qWait(20);
        QCOMPARE(h.form->Label7()->toolTip(), reason);
        QCOMPARE(h.form->Label7()->text(), caption.isEmpty() ? reason : caption);
    }

    // A hang-up that only a write finds.
    void failedWriteClosesThePort() {
        MainWindowHarness h;
        reach(h, State::Open);
        h.device().hangUp(false);
        QTest::mouseClick(h.form->Command2(), Qt::LeftButton);
        QVERIFY(h.form->Label7()->text().contains(lossReason));
        QVERIFY(!h.form->Command5()->isEnabled());
        QVERIFY(!h.comm().portOpen());
        QVERIFY(h.form->Text2()->text().isEmpty());
    }

    void closingTheWindowClosesThePort() {
        MainWindowHarness h;
        h.form->show();
        reach(h, State::Open);
        QPointer<SerialPortControl> comm = h.made.last();
        QVERIFY(h.form->close());
        QVERIFY(comm && !comm->portOpen());
    }

    void closingTheWindowHidesItAtOnce_data() {
        QTest::addColumn<bool>("lineOwes");
        QTest::newRow("the line owes nothing") << false;
        QTest::newRow("the line owes frames") << true;
    }

    // The window goes at once, however much the line owes; what it owes goes to the background,
    // whose frames are still told while the program waits for them to go.
    void closingTheWindowHidesItAtOnce() {
        QFETCH(bool, lineOwes);
        MainWindowHarness h;
        h.form->show();
        reach(h, State::Open);
        if (lineOwes) {
            h.device().setRoom(10);
            QTest::mouseClick(h.form->Command2(), Qt::LeftButton);
        }
        const std::shared_ptr<const FakeDevice::Record> record = h.device().record();
        QVERIFY(h.form->close());
        QVERIFY(!h.form->isVisible());
        QVERIFY(!h.comm().portOpen());
        QCOMPARE(record->closedHere, !lineOwes);
        QCOMPARE(bool(record->released), lineOwes);
        if (lineOwes)
            QVERIFY(record->released->starts->mayStart());
    }

    void closingBeforeTheDialogWasUsed() {
        MainWindowHarness h;
        h.form->show();
        QVERIFY(h.form->close());
        // Closing the window must not make a control just to shut its port.
        QVERIFY(h.made.isEmpty());
    }

    // The dialog shows before the programs that hold the devices are known; its port list's tool
    // tips say so, and fill in when the search ends.
    void portToolTipsFillInWhenTheHoldersAreKnown() {
        PseudoTerminal line;
        QVERIFY(line.isValid());
        MonitorWidget pane;
        TxRx txRx(pane);
        StatusTimer status([](const QString &, const QString &) {});
        // A /proc of one program that holds the device: the search takes as long as it does on
        // a quiet machine, however busy this one is.
        QTemporaryDir proc;
        QTemporaryDir locks;
        QVERIFY(QDir().mkpath(proc.path() + u"/4711/fd"_s));
        QFile comm(proc.path() + u"/4711/comm"_s);
        QVERIFY(comm.open(QIODevice::WriteOnly) && comm.write("minicom\n") == 8);
        comm.close();
        QVERIFY(QFile::link(line.slavePath(), proc.path() + u"/4711/fd/3"_s));
        const PortAccess access(PortUser::thisProcess(), proc.path(), {locks.path()});
        frmComPort form(std::make_unique<SerialPortControl>(line.directory(), access),
                        line.directory(), status, txRx, access);
        QSignalSpy found(&form, &frmComPort::portToolTipsChanged);
        ComPortDialog dialog(form);
        const auto toolTip = [&dialog] {
            return dialog.cboPort()->itemData(0, Qt::ToolTipRole).toString();
        };
        QVERIFY2(toolTip().contains(u"使用中のプログラム: 調べています…"_s), qPrintable(toolTip()));
        QCOMPARE(dialog.cboPort()->toolTip(), toolTip());

        QVERIFY(found.wait());
        QVERIFY2(toolTip().contains(u"使用中: minicom（PID 4711）"_s), qPrintable(toolTip()));
        QVERIFY(!toolTip().contains(u"調べています"_s));
        QCOMPARE(dialog.cboPort()->toolTip(), toolTip());
    }
};

// The test class is declared in this source file, so its moc output has to be included at the end,
// after the class, for the slots to be found.
QTEST_MAIN(MainWindowTest)
#include "tst_mainwindow.moc"
