/*
 * Checks what the main window and the settings window tell a screen reader, by querying Qt's
 * accessibility interfaces and by recording what reaches an AccessibilityListener. Each test
 * builds its own MainWindowHarness, so no window, port or recorded speech carries over from one
 * test or data row to the next. The naming tests walk or query the interface tree. The speech
 * tests attach a listener to one object, note how much it has heard once the setup is done, act
 * through keys, clicks or the fake device, and compare only what came after. That order matters:
 * giving a widget the focus or configuring the port is itself heard.
 */
#include "composer/CommandRowView.h"
#include "serial/ComPortDialog.h"
#include "support/AccessibilityListener.h"
#include "support/MainWindowHarness.h"
#include "ui/Announcement.h"

#include <QAbstractItemView>
#include <QAccessible>
#include <QApplication>
#include <QComboBox>
#include <QInputMethodEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <cerrno>

#include <sys/ioctl.h>

using namespace Qt::Literals::StringLiterals;

namespace {

// Every control shown in a window, as a screen reader's review finds it in the tree: those that
// Tab reaches and the disabled ones.
void collectControls(QAccessibleInterface *iface, QList<QAccessibleInterface *> &found) {
    // The walk goes depth first and puts a parent before its children. The caller passes a
    // non-null interface, as it is used without a check.
    const QAccessible::State state = iface->state();
    // Returning here skips the whole subtree, so the children of a hidden container are not
    // examined. A window that was never shown therefore yields an empty list.
    if (state.invisible)
        return;
    // A focusable control is collected and still descended into, so a control inside another one
    // is found as well.
    if (state.focusable)
        found << iface;
    for (int i = 0; i < iface->childCount(); ++i) {
        // An interface may count a child and yet return null for it, so the pointer is tested
        // before the recursion.
        if (QAccessibleInterface *child = iface->child(i))
            collectControls(child, found);
    }
}

// The controls whose name is missing or is only what they hold.
QStringList unnamedControls(QWidget *window) {
    QList<QAccessibleInterface *> controls;
    collectControls(QAccessible::queryAccessibleInterface(window), controls);
    QStringList faults;
    for (QAccessibleInterface *control : controls) {
        const QString name = control->text(QAccessible::Name);
        const QString value = control->text(QAccessible::Value);
        // A name equal to the value is as useless as none: a speed list named "9600" and holding
        // "9600" never says that it is the speed. A control with a proper name and an empty value
        // passes. The texts go into the message through one arg() call, so a "%1" inside a name or
        // value is not itself replaced.
        if (name.isEmpty() || name == value)
            faults << u"%1 (%2) named \"%3\", holding \"%4\""_s.arg(
                QString::fromLatin1(control->object()->metaObject()->className()),
                QString::number(int(control->role())), name, value);
    }
    return faults;
}

// Picks a list for shownList() and serves as a test data column. The first four lists are in the
// main window, the last four in the settings window.
enum class List {
    Header,
    SubHeader,
    SendDelimiter,
    ReceiveDelimiter,
    Port,
    Speed,
    Parity,
    StopBits,
};

// The list, in its window shown and active.
QComboBox *shownList(MainWindowHarness &h, List list) {
    // The main window is the default; the settings cases below replace it, so that the window
    // shown and activated is the one the list belongs to.
    QWidget *window = h.form.get();
    QComboBox *combo = nullptr;
    switch (list) {
    case List::Header:
        combo = h.form->rowView().combo(1);
        break;
    case List::SubHeader:
        combo = h.form->rowView().combo(2);
        break;
    case List::SendDelimiter:
        combo = h.form->Combo81(1);
        break;
    case List::ReceiveDelimiter:
        combo = h.form->Combo81(0);
        break;
    case List::Port:
    case List::Speed:
    case List::Parity:
    case List::StopBits: {
        // The settings window is asked for through comPort() before its dialog is fetched, the
        // order used by the other tests here too.
        h.form->comPort();
        ComPortDialog *dialog = h.form->comPortDialog();
        window = dialog;
        combo = list == List::Port     ? dialog->cboPort()
                : list == List::Speed  ? dialog->cboSpeed()
                : list == List::Parity ? dialog->cboParity()
                                       : dialog->cboStopBits();
        break;
    }
    }
    window->show();
    window->activateWindow();
    // Keyboard focus needs an active window. If activation times out the result is null, which
    // callers must check before they attach a listener or send keys.
    if (!QTest::qWaitForWindowActive(window))
        return nullptr;
    return combo;
}

// Gives the widget the keyboard focus, as Tab does.
bool focus(QWidget *widget) {
    widget->setFocus(Qt::TabFocusReason);
    // The focus may arrive only after events are processed, so this waits for it and returns false
    // on a timeout. Callers take their count of names heard after this returns.
    return QTest::qWaitFor([widget] { return widget->hasFocus(); });
}

// One value for each way a status message comes about. eachStatusMessageIsSpokenOnce() uses it
// twice: to choose how far the port is set up beforehand, and to choose the action that brings the
// message.
enum class Message {
    SettingsApplied,
    Opened,
    OpenRefused,
    Closed,
    LineRefused,
    QueueFull,
    PortLost,
    LineEvent,
    LineError,
};

} // namespace

// The windows as a screen reader meets them: the name of every control, the status messages
// spoken as they appear, and the keyboard focus after the settings window.
class ScreenReaderTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Each header lays the command row out its own way: every layout is walked.
    void everyControlOfTheMainWindowIsNamed() {
        MainWindowHarness h;
        // The window must be visible before the walk: collectControls() stops at an invisible
        // root, and the empty list of faults would let the test pass without looking at a single
        // control.
        h.form->show();
        QVERIFY(QTest::qWaitForWindowExposed(h.form.get()));
        ListControl &header = h.form->row().Combo6(1);
        for (int n = 0; n < header.entries().size(); ++n) {
            // Selecting a header changes which controls are visible, so the tree is walked afresh
            // for each one. With "*TRG", for example, Combo6(2) is hidden and drops out of the
            // walk. The header's text opens the failure message to tell which layout is at fault.
            header.select(n);
            const QStringList faults = unnamedControls(h.form.get());
            QVERIFY2(faults.isEmpty(), qPrintable(header.text() + u": "_s + faults.join(u"; "_s)));
        }
    }

    void everyControlOfTheSettingsWindowIsNamed() {
        MainWindowHarness h;
        h.form->comPort();
        ComPortDialog *dialog = h.form->comPortDialog();
        // Shown for the same reason as the main window: hidden controls are skipped, and an
        // unshown dialog would pass unexamined.
        dialog->show();
        QVERIFY(QTest::qWaitForWindowExposed(dialog));
        const QStringList faults = unnamedControls(dialog);
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join(u"; "_s)));
        dialog->hide();
    }

    void listsAreNamedByTheirLabelsAndHoldTheirEntries_data() {
        // A position in the array built by the test, not a value of the List enum: the rows also
        // cover the data bits and Combo1, which List does not have. The numbers and the array must
        // be kept in the same order.
        QTest::addColumn<int>("list");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("value");
        QTest::addColumn<bool>("enabled");
        QTest::newRow("receive delimiter") << 0 << u"受信デリミタ"_s << u"&H0D(CR)"_s << true;
        QTest::newRow("send delimiter") << 1 << u"送信デリミタ"_s << u"&H0D(CR)"_s << true;
        QTest::newRow("port") << 2 << u"ﾎﾟｰﾄ:"_s << u"Com1"_s << true;
        QTest::newRow("speed") << 3 << u"通信速度"_s << u"9600"_s << true;
        QTest::newRow("data bits") << 4 << u"ﾃﾞｰﾀ ﾋﾞｯﾄ:"_s << u"8"_s << false;
        QTest::newRow("parity") << 5 << u"ﾊﾟﾘﾃｨ:"_s << u"None"_s << true;
        QTest::newRow("stop bits") << 6 << u"ｽﾄｯﾌﾟ ﾋﾞｯﾄ:"_s << u"1"_s << true;
        // With no label to borrow a name from, this list must still report one of its own.
        QTest::newRow("input mode, without a label")
            << 7 << u"入力モード"_s << u"Binary"_s << false;
    }

    void listsAreNamedByTheirLabelsAndHoldTheirEntries() {
        QFETCH(int, list);
        QFETCH(QString, name);
        QFETCH(QString, value);
        QFETCH(bool, enabled);
        MainWindowHarness h;
        h.form->comPort();
        const ComPortDialog &dialog = *h.form->comPortDialog();
        // The order is that of the "list" column: 0 is the receive delimiter, 1 the send
        // delimiter, 2 the port, and so on to 7, Combo1.
        const std::array<QComboBox *, 8> lists{
            h.form->Combo81(0),   h.form->Combo81(1), dialog.cboPort(),     dialog.cboSpeed(),
            dialog.cboDataBits(), dialog.cboParity(), dialog.cboStopBits(), dialog.Combo1()};
        QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(lists[list]);
        QCOMPARE(iface->role(), QAccessible::ComboBox);
        QCOMPARE(iface->text(QAccessible::Name), name);
        QCOMPARE(iface->text(QAccessible::Value), value);
        QCOMPARE(iface->state().disabled, !enabled);
        QAccessibleTextInterface *text = iface->textInterface();
        QVERIFY(text);
        // A reader may fetch the content through the text interface instead of the value, so the
        // full range from 0 to the character count must give the same entry.
        QCOMPARE(text->text(0, text->characterCount()), value);
        QVERIFY(iface->state().expandable);
        // The only child is the view that holds the entries, which is how a reader gets from the
        // closed list to them.
        QCOMPARE(iface->childCount(), 1);
        QCOMPARE(iface->child(0)->object(), static_cast<QObject *>(lists[list]->view()));
    }

    // A slot says what it holds, whatever its entry or text; nothing on the screen changes.
    void slotsAreNamedByWhatTheyHold() {
        MainWindowHarness h;
        CommandRowView &row = h.form->rowView();
        const auto name = [](QWidget *widget) {
            return QAccessible::queryAccessibleInterface(widget)->text(QAccessible::Name);
        };
        QCOMPARE(name(row.combo(1)), u"送信コマンドの種類が選択できます"_s);
        QCOMPARE(name(row.field(3)), row.field(3)->toolTip());
        // The comparison before this would also hold if both strings were empty; this rules that
        // out.
        QVERIFY(!row.field(3)->toolTip().isEmpty());
        // Typed text must not take over the name: after "12" is set the name is still the tooltip,
        // and the field still holds "12".
        row.field(3)->setText(u"12"_s);
        QCOMPARE(name(row.field(3)), row.field(3)->toolTip());
        QCOMPARE(row.field(3)->text(), u"12"_s);
    }

    // With the list closed, each pick is heard as the entry alone, as the entries of the open
    // list are: the list's name was heard when the focus came to it.
    void aPickedEntryIsSpokenAloneAsItIsPicked_data() {
        QTest::addColumn<List>("list");
        // Key names as QKeySequence reads them, pressed in order. The "spoken" column lists the
        // entries heard, which can be fewer than the keys.
        QTest::addColumn<QStringList>("keys");
        QTest::addColumn<QStringList>("spoken");
        // From ":OUTPUT", the first entry, Down gives ":OUTPUT?", Down again ":MEMORY", and Up
        // returns to ":OUTPUT?". An entry reached a second time is spoken a second time.
        QTest::newRow("header, the arrows")
            << List::Header << QStringList{u"Down"_s, u"Down"_s, u"Up"_s}
            << QStringList{u":OUTPUT?"_s, u":MEMORY"_s, u":OUTPUT?"_s};
        QTest::newRow("header, End and Home") << List::Header << QStringList{u"End"_s, u"Home"_s}
                                              << QStringList{u"*TRG"_s, u":OUTPUT"_s};
        QTest::newRow("header, a first letter")
            << List::Header << QStringList{u"*"_s} << QStringList{u"*IDN?"_s};
        QTest::newRow("sub-header, which lays the row out again")
            << List::SubHeader << QStringList{u"Down"_s, u"End"_s}
            << QStringList{u"BYTE1"_s, u"LD28"_s};
        QTest::newRow("send delimiter")
            << List::SendDelimiter << QStringList{u"Down"_s} << QStringList{u"&H04(EOT)"_s};
        QTest::newRow("receive delimiter")
            << List::ReceiveDelimiter << QStringList{u"Up"_s, u"Up"_s}
            << QStringList{u"&H0A(LF)"_s, u"&H0D(CR)+&H0A(LF)"_s};
        QTest::newRow("port") << List::Port << QStringList{u"Down"_s, u"Down"_s}
                              << QStringList{u"Com2"_s, u"Com3"_s};
        QTest::newRow("speed") << List::Speed << QStringList{u"Down"_s, u"Up"_s}
                               << QStringList{u"19200"_s, u"9600"_s};
        // End goes to "38400", the last entry. Down then has nowhere to go, so nothing is picked
        // and two keys give one utterance.
        QTest::newRow("speed, past the last entry")
            << List::Speed << QStringList{u"End"_s, u"Down"_s} << QStringList{u"38400"_s};
        QTest::newRow("parity") << List::Parity << QStringList{u"Home"_s} << QStringList{u"Even"_s};
        QTest::newRow("stop bits")
            << List::StopBits << QStringList{u"Down"_s} << QStringList{u"2"_s};
    }

    void aPickedEntryIsSpokenAloneAsItIsPicked() {
        QFETCH(List, list);
        QFETCH(QStringList, keys);
        QFETCH(QStringList, spoken);
        MainWindowHarness h;
        QComboBox *combo = shownList(h, list);
        QVERIFY(combo);
        AccessibilityListener reader(combo);
        QVERIFY(focus(combo));
        // The focus has just made the list's own name heard. Counting from here leaves it out of
        // the comparison.
        const qsizetype before = reader.focusedNames().size();

        for (const QString &key : keys) {
            // Each string holds a single key, so element 0 of the sequence is the whole of it,
            // modifiers included.
            const QKeyCombination pressed = QKeySequence::fromString(key)[0];
            QTest::keyClick(combo, pressed.key(), pressed.keyboardModifiers());
        }

        // Comparing the whole tail catches a missing entry, a repeated one, a wrong order and an
        // entry spoken together with the list's name.
        QCOMPARE(reader.focusedNames().mid(before), spoken);
        QCOMPARE(combo->currentText(), spoken.last());
        // The keys must have worked on the closed list; an open one speaks its entries by another
        // path, tested in theOpenListSpeaksEachEntryPassedOver().
        QVERIFY(!combo->view()->isVisible());
    }

    // One pick, one utterance: neither the row laid out again after the operator's pick nor an
    // entry the program selects, in the list that has the focus or another, is spoken.
    void anEntryTheProgramSelectsIsNotSpoken() {
        MainWindowHarness h;
        QComboBox *header = shownList(h, List::Header);
        QVERIFY(header);
        AccessibilityListener reader(header);
        QVERIFY(focus(header));
        const qsizetype before = reader.focusedNames().size();
        // Combo6(2) is visible now and hidden after the pick, which proves that the pick really
        // laid the row out again while only "*TRG" was heard.
        QVERIFY(h.form->row().Combo6(2).visible());

        QTest::keyClick(header, Qt::Key_End);
        QCOMPARE(reader.focusedNames().mid(before), QStringList{u"*TRG"_s});
        QVERIFY(!h.form->row().Combo6(2).visible());

        // The header list still has the focus here. Index 2 is ":MEMORY", counted from 0 after
        // ":OUTPUT" and ":OUTPUT?". The next line changes a list without the focus; neither may
        // add to what was heard.
        h.form->row().Combo6(1).select(2);
        h.form->row().Combo6(2).select(1);
        QCOMPARE(header->currentText(), u":MEMORY"_s);
        QCOMPARE(h.form->row().Combo6(2).text(), u":ASSIGN?"_s);
        QCOMPARE(reader.focusedNames().mid(before), QStringList{u"*TRG"_s});

        QComboBox *delimiter = h.form->Combo81(1);
        QVERIFY(focus(delimiter));
        // Counted anew, since moving the focus to this list was heard. The selection below goes
        // from "&H0D(CR)" to another entry, so it is a real change that must stay silent.
        const qsizetype focused = reader.focusedNames().size();
        delimiter->setCurrentIndex(0);
        QCOMPARE(delimiter->currentText(), u"&H0D(CR)+&H0A(LF)"_s);
        QCOMPARE(reader.focusedNames().size(), focused);
    }

    // The open list speaks each entry the operator passes over; the entry he picks in it is not
    // spoken a second time.
    void theOpenListSpeaksEachEntryPassedOver() {
        MainWindowHarness h;
        QComboBox *header = shownList(h, List::Header);
        QVERIFY(header);
        AccessibilityListener reader(header);
        QVERIFY(focus(header));
        header->showPopup();
        // While the list is open the view takes the keys, not the combo box. The count is taken
        // after this so that whatever the focus change makes heard is left out.
        QVERIFY(focus(header->view()));
        const qsizetype before = reader.focusedNames().size();

        QTest::keyClick(header->view(), Qt::Key_Down);
        QTest::keyClick(header->view(), Qt::Key_Down);
        QCOMPARE(reader.focusedNames().mid(before), (QStringList{u":OUTPUT?"_s, u":MEMORY"_s}));
        // Marks the end of the entries passed over; what comes later belongs to Return and the
        // closing of the list.
        const qsizetype passed = reader.focusedNames().size();
        QTest::keyClick(header->view(), Qt::Key_Return);
        QTRY_VERIFY(!header->view()->isVisible());

        QCOMPARE(header->currentText(), u":MEMORY"_s);
        // Only the picked entry is forbidden here. Other names may be heard as the list closes and
        // the focus goes back, so the tail is not required to be empty.
        QVERIFY2(!reader.focusedNames().mid(passed).contains(u":MEMORY"_s),
                 qPrintable(reader.focusedNames().mid(passed).join(u", "_s)));
    }

    // Where a sighted operator reads the preview before pressing "送信", a screen reader hears
    // the line after the button's name, also after the row changed while it knew the old line.
    void theSendButtonIsHeardWithTheLineItSends() {
        MainWindowHarness h;
        h.form->show();
        h.form->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(h.form.get()));
        QPushButton *send = h.form->Command2();
        AccessibilityListener reader(send);
        // Both steps are needed before the focus can go to the button: it must be enabled, which
        // the check after the click on Command4 confirms.
        h.configurePort();
        QTest::mouseClick(h.form->Command4(), Qt::LeftButton);
        QVERIFY(send->isEnabled());
        QVERIFY(focus(send));
        const QLabel *preview = h.form->rowView().preview();
        QVERIFY(!preview->text().isEmpty());
        QCOMPARE(reader.focusedNames().last(), u"送信"_s);
        // Comparing with a list of one also shows that the line is given once for one arrival of
        // the focus.
        QCOMPARE(reader.focusedDescriptions(), QStringList{preview->text()});

        // The focus has to leave the button and come back, as the description is heard on arrival.
        // The digit typed in between changes the preview, so a description remembered from the
        // first visit would fail the comparison below.
        QVERIFY(focus(h.form->rowView().field(3)));
        QTest::keyClicks(h.form->rowView().field(3), u"7"_s);
        QVERIFY(focus(send));

        QCOMPARE(reader.focusedDescriptions().size(), 2);
        QCOMPARE(reader.focusedDescriptions().last(), preview->text());
        QVERIFY(preview->text().endsWith(u'7'));
        // The line is given as the description without taking the place of the tooltip that
        // sighted users see.
        QCOMPARE(send->toolTip(), u"右のテキストのコマンドを送信します"_s);
    }

    void eachStatusMessageIsSpokenOnce_data() {
        QTest::addColumn<Message>("message");
        QTest::newRow("settings applied") << Message::SettingsApplied;
        QTest::newRow("opened") << Message::Opened;
        QTest::newRow("open refused") << Message::OpenRefused;
        QTest::newRow("closed") << Message::Closed;
        QTest::newRow("line refused") << Message::LineRefused;
        QTest::newRow("queue full") << Message::QueueFull;
        QTest::newRow("port lost") << Message::PortLost;
        QTest::newRow("line event") << Message::LineEvent;
        QTest::newRow("line error") << Message::LineError;
    }

    void eachStatusMessageIsSpokenOnce() {
        QFETCH(Message, message);
        MainWindowHarness h;
        h.form->show();
        QVERIFY(QTest::qWaitForWindowExposed(h.form.get()));
        Announcement &speech = h.form->statusSpeech();
        AccessibilityListener reader(&speech);
        // Brings the port to the state the message needs. Applying the settings is itself the
        // first message, so that case starts with nothing configured. Opening and its refusal need
        // a configured but closed port, and the rest need an open one.
        if (message != Message::SettingsApplied) {
            h.configurePort();
            if (message == Message::OpenRefused)
                h.refuseOpen = EBUSY;
            if (message != Message::Opened && message != Message::OpenRefused)
                QTest::mouseClick(h.form->Command4(), Qt::LeftButton);
            // The setup has caused messages of its own; without this they would be counted
            // together with the one under test.
            reader.clearCounts();
        }

        // Taken after the setup, so that the wait below ends on the new message and not on one
        // left by the setup.
        const QString before = h.form->Label7()->text();
        switch (message) {
        case Message::SettingsApplied:
            h.configurePort();
            break;
        case Message::Opened:
        case Message::OpenRefused:
            QTest::mouseClick(h.form->Command4(), Qt::LeftButton);
            break;
        case Message::Closed:
            QTest::mouseClick(h.form->Command5(), Qt::LeftButton);
            break;
        case Message::LineRefused:
            h.form->row().Text6(3).setText(u"全角"_s);
            QTest::mouseClick(h.form->Command2(), Qt::LeftButton);
            break;
        case Message::QueueFull:
            h.form->row().Text6(3).setText(QString(250, u'7'));
            // The queue is filled before the press, so that the press is what meets the full
            // queue.
            h.fillTransmitQueue();
            QTest::mouseClick(h.form->Command2(), Qt::LeftButton);
            break;
        case Message::PortLost:
            h.device().hangUp(true);
            break;
        case Message::LineEvent:
            h.device().setModemLines(TIOCM_CTS);
            break;
        case Message::LineError:
            h.device().setErrorCounts({0, 1, 0, 0, 0});
            break;
        }
        // What comes from the event loop: a loss's report, an event, the line watch's look.
        if (message != Message::SettingsApplied)
            QTRY_VERIFY(h.form->Label7()->text() != before);
        // Gives a second, unwanted announcement time to arrive; counting at once could miss it.
        QTest::qWait(20);

        QCOMPARE(reader.count(QAccessible::ObjectShow), 1);
        QVERIFY(!h.form->Label7()->text().isEmpty());
        // The spoken text, the accessible name and the label must agree, so that a reader hears
        // what the screen shows.
        QCOMPARE(speech.text(), h.form->Label7()->text());
        QAccessibleInterface *notification = QAccessible::queryAccessibleInterface(&speech);
        QCOMPARE(notification->role(), QAccessible::Notification);
        QCOMPARE(notification->text(QAccessible::Name), h.form->Label7()->text());
        // The announcement hangs below the label in the tree, which ties the notification to the
        // place where its text is displayed.
        QCOMPARE(notification->parent()->object(), h.form->Label7());
    }

    void aMessageShownAgainIsSpokenAgain() {
        MainWindowHarness h;
        AccessibilityListener reader(&h.form->statusSpeech());
        h.configurePort();
        h.refuseOpen = EBUSY;
        // Drops what configuring the port announced, leaving only the two presses to count.
        reader.clearCounts();
        QTest::mouseClick(h.form->Command4(), Qt::LeftButton);
        QTest::mouseClick(h.form->Command4(), Qt::LeftButton);
        // Two presses, two announcements: speech triggered only by a change of text would give 1.
        QCOMPARE(reader.count(QAccessible::ObjectShow), 2);
    }

    // A screen reader keeps an object's name until it is told that the name changed; each
    // message must reach it as its own text, not as the one before.
    void eachMessageIsSpokenWithItsOwnText() {
        MainWindowHarness h;
        // Attached before the port is configured, so that the settings message is the first name
        // recorded.
        AccessibilityListener reader(&h.form->statusSpeech());
        QStringList shown;
        h.configurePort();
        shown << h.form->Label7()->text();
        QTest::mouseClick(h.form->Command4(), Qt::LeftButton);
        shown << h.form->Label7()->text();
        h.device().hangUp(true);
        // The loss is reported through the event loop. Waiting until Command5 is disabled makes
        // sure the label is read after the report and not while it still shows the message before.
        QTRY_VERIFY(!h.form->Command5()->isEnabled());
        shown << h.form->Label7()->text();
        // Equality of the lists checks text, order and number together: three messages, each heard
        // once under its own name.
        QCOMPARE(reader.shownNames(), shown);
    }

    // The operator's place in the main window is kept across the settings window, OK or cancel.
    void focusComesBackAfterTheSettingsWindow_data() {
        QTest::addColumn<bool>("ok");
        QTest::newRow("OK") << true;
        QTest::newRow("cancel") << false;
    }

    void focusComesBackAfterTheSettingsWindow() {
        QFETCH(bool, ok);
        MainWindowHarness h;
        h.form->show();
        h.form->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(h.form.get()));
        // The place to come back to. It is set before the settings window opens and must be the
        // same widget after it closes.
        h.form->Command3()->setFocus();
        h.configurePort(ok ? MainWindowHarness::pressOK : MainWindowHarness::pressCancel);
        // The main window becomes active again only after events are processed, and the
        // application has no focus widget while none of its windows is active, so this wait
        // precedes the focus check.
        QTRY_COMPARE(QApplication::activeWindow(), h.form.get());
        QCOMPARE(QApplication::focusWidget(), h.form->Command3());
    }
};

// Provides main() with a QApplication, which the widgets need, and runs the private slots; each
// slot ending in _data supplies the rows for the test of the same name.
QTEST_MAIN(ScreenReaderTest)
#include "tst_screenreader.moc"
