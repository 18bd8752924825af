/*
 * Drives the command row's widgets with the keys, mouse clicks, drops and input-method events an
 * operator would produce, and compares widgets, row and preview text afterwards. A test builds its
 * own ShownRow, so no row state passes from one test to the next. Input goes to a combo box or
 * line edit of the view, the view hands it to the CommandRow, and the row's answer comes back to
 * the widgets and the preview. Many tests end with rowviewprobe::mismatch, which gives an empty
 * string when view and row agree and otherwise a text that the failure prints.
 */
#include "composer/CommandRow.h"
#include "composer/CommandRowView.h"
#include "serial/TxRx.h"
#include "support/AccessibilityListener.h"
#include "support/RowViewProbe.h"
#include "ui/Twips.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QSignalSpy>
#include <QTest>

using namespace Qt::Literals::StringLiterals;

namespace {

// The tip expected on slot 3's list once ":PLAY:ASSIGN?" is picked.
const QString tipChannel = u"チャネルを設定します"_s;

// The frame "コマンド送信" in a window of its own, with the row laid out as at start-up.
struct ShownRow {
    ShownRow() {
        window.resize(twipsToPixels(9615), twipsToPixels(6360));
        frame = new QGroupBox(u"コマンド送信"_s, &window);
        frame->setGeometry(twipsRect(240, 1920, 9135, 1575));
        // The view is built on the row and inside the frame, so both must exist by now.
        // TxRx::longestLine is the limit against which the entry fields later accept or refuse an
        // edit.
        view = std::make_unique<CommandRowView>(row, TxRx::longestLine, frame);
        // Loaded after the view exists, so the start-up entries reach the widgets as changes of
        // the row, the same way as later ones.
        row.LoadHeaders();
        window.show();
    }
    // The view works on the row and on widgets inside the frame, so it goes first, while both
    // still exist. Members then fall in reverse order of declaration: the window, which deletes
    // the frame as its child, and the row last.
    ~ShownRow() { view.reset(); }

    CommandRow row;
    QWidget window;
    QGroupBox *frame = nullptr;
    std::unique_ptr<CommandRowView> view;
};

// On a closed, non-editable combo box, Up, Down, Home and End change the selection at once and
// count as a pick by the user; no list has to be opened.
void key(QWidget *widget, Qt::Key key) {
    widget->setFocus();
    QTest::keyClick(widget, key);
}

// The operator drags text over the widget and lets it go at `at`.
void dropText(QWidget *widget, QPoint at, const QString &text) {
    // The mime data can live on the stack because sendEvent returns only after the widget has
    // handled the event. Enter and move come before the drop, as in a real drag, so the widget can
    // accept the drag and place its drop caret. `at` is in the widget's own coordinates.
    QMimeData mime;
    mime.setText(text);
    QDragEnterEvent enter(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(widget, &enter);
    QDragMoveEvent move(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(widget, &move);
    QDropEvent drop(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(widget, &drop);
}

// The operator's pick of entry n from the open list.
void pick(QComboBox *combo, int n) {
    combo->showPopup();
    QAbstractItemView *entries = combo->view();
    // Moving the current index in the open list is not yet a pick; the Return that follows commits
    // it. That also holds when n, counted from 0, is the entry already selected, which the
    // re-picking test relies on.
    entries->setCurrentIndex(entries->model()->index(n, 0));
    QTest::keyClick(entries, Qt::Key_Return);
}

} // namespace

// QtTest runs the private slots as tests in the order declared. A slot ending in _data is not a
// test itself: it fills the table for the slot of the same name, which then runs once for each row
// of the table. A new data function must keep that naming, or its test finds no columns to fetch.
class CommandRowViewTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void startUpRow();
    void headerFromTheKeyboard();
    void typingSearchesTheHeaders();
    void subHeaderFromTheKeyboard();
    void previewFollowsEveryKeystroke();
    void typingKeepsTheCaret();
    void fullWidthTextFromTheInputMethod();
    void entryFieldsTakeOneLine_data();
    void entryFieldsTakeOneLine();
    void entryFieldsTakeWhatALineCanSend_data();
    void entryFieldsTakeWhatALineCanSend();
    void rePickingTheSelectedEntryResetsTheRow_data();
    void rePickingTheSelectedEntryResetsTheRow();
    void programChangesDoNotComeBackAsPicks();
    void toolTipsFollowTheRow();
    void geometryInPixels_data();
    void geometryInPixels();
    void appearance();
};

void CommandRowViewTest::startUpRow() {
    ShownRow r;
    // Compared with an empty string rather than tested with QVERIFY, so that a failure shows what
    // differs.
    QCOMPARE(rowviewprobe::mismatch(*r.view, r.row), QString());
    QCOMPARE(r.view->combo(1)->currentText(), u":OUTPUT"_s);
    QCOMPARE(r.view->combo(2)->currentText(), u"BYTE0"_s);
    // Slot 3 has both a list and an entry field, and the command decides which is shown. ":OUTPUT"
    // takes a typed value there, so the list is hidden and the field holds "255".
    QVERIFY(r.view->combo(3)->isHidden());
    QCOMPARE(r.view->field(3)->text(), u"255"_s);
    QVERIFY(r.view->field(4)->isHidden());
    QVERIFY(r.view->field(5)->isHidden());
    QCOMPARE(r.view->separator(2)->text(), u" "_s);
    QCOMPARE(r.view->separator(3)->text(), u","_s);
    // The preview is the shown pieces in slot order, each separator before its slot: ":OUTPUT" + "
    // " + "BYTE0" + "," + "255".
    QCOMPARE(r.view->preview()->text(), u":OUTPUT BYTE0,255"_s);
    for (int i = 1; i <= 5; ++i)
        QVERIFY(!r.view->combo(i)->isEditable());
}

void CommandRowViewTest::headerFromTheKeyboard() {
    ShownRow r;
    QComboBox *headers = r.view->combo(1);

    // One step from ":OUTPUT" to ":OUTPUT?" turns slot 3 from an entry field into a list of four
    // entries, with "DECIMAL" selected.
    key(headers, Qt::Key_Down);
    QCOMPARE(r.row.Combo6(1).text(), u":OUTPUT?"_s);
    QCOMPARE(r.view->preview()->text(), u":OUTPUT? BYTE0,DECIMAL"_s);
    QCOMPARE(r.view->combo(3)->count(), 4);
    QVERIFY(!r.view->combo(3)->isHidden());
    QVERIFY(r.view->field(3)->isHidden());

    // The last header takes no parameters. The separators must go along with the lists, or stray
    // blanks and commas would stay beside "*TRG".
    key(headers, Qt::Key_End);
    QCOMPARE(r.view->preview()->text(), u"*TRG"_s);
    for (int i = 2; i <= 5; ++i) {
        QVERIFY(r.view->combo(i)->isHidden());
        QVERIFY(r.view->separator(i)->isHidden());
    }

    // Coming back from a header without parameters must rebuild slots 2 and 3 with their defaults,
    // "BYTE0" and "255".
    key(headers, Qt::Key_Home);
    QCOMPARE(r.view->preview()->text(), u":OUTPUT BYTE0,255"_s);
    QCOMPARE(rowviewprobe::mismatch(*r.view, r.row), QString());
}

void CommandRowViewTest::typingSearchesTheHeaders() {
    ShownRow r;
    QComboBox *headers = r.view->combo(1);
    headers->setFocus();
    // The keys of one search add up to a prefix, so ":P" passes over ":OUTPUT" and ":MEMORY" and
    // stops at ":PLAY". The pick brings that header's defaults with it.
    QTest::keyClicks(headers, u":P"_s);
    QCOMPARE(r.view->preview()->text(), u":PLAY:ASSIGN BYTE0,1,1"_s);
    // A new search after the keyboard's pause.
    QTest::qWait(QApplication::keyboardInputInterval() + 100);
    // Typed without the wait, these keys would extend the running search to ":P*ES".
    QTest::keyClicks(headers, u"*ES"_s);
    QCOMPARE(r.view->preview()->text(), u"*ESR?"_s);
    QCOMPARE(rowviewprobe::mismatch(*r.view, r.row), QString());
}

void CommandRowViewTest::subHeaderFromTheKeyboard() {
    ShownRow r;
    pick(r.view->combo(1), 4); // ":PLAY"
    QCOMPARE(r.view->preview()->text(), u":PLAY:ASSIGN BYTE0,1,1"_s);

    QComboBox *slot2 = r.view->combo(2);
    // Slot 2 starts at ":ASSIGN"; the first step reaches ":ASSIGN?" and the second ":REPEAT". A
    // sub-header follows its header without a separator, hence ":PLAY:REPEAT" in one piece.
    key(slot2, Qt::Key_Down);
    key(slot2, Qt::Key_Down);
    QCOMPARE(slot2->currentText(), u":REPEAT"_s);
    QCOMPARE(r.view->preview()->text(), u":PLAY:REPEAT BYTE0,1"_s);
    // ":REPEAT" has its last value typed in slot 4, where ":ASSIGN" offered a list, so the two
    // controls of that slot trade places.
    QVERIFY(r.view->combo(4)->isHidden());
    QVERIFY(!r.view->field(4)->isHidden());

    key(r.view->combo(3), Qt::Key_End);
    QCOMPARE(r.view->preview()->text(), u":PLAY:REPEAT LD28,1"_s);
    QCOMPARE(rowviewprobe::mismatch(*r.view, r.row), QString());
}

void CommandRowViewTest::previewFollowsEveryKeystroke() {
    ShownRow r;
    QLineEdit *data = r.view->field(3);
    data->setFocus();
    // With "255" selected the first key replaces it, so the first preview ends in "1" and not in
    // "2551".
    data->selectAll();
    QStringList seen;
    // The characters include a blank, a comma and a tag: the first two also serve as separators in
    // the line, and the tag would be swallowed if the label took its text as HTML.
    for (const QChar c : u"1 2,<b>"_s) {
        QTest::keyClick(data, c.toLatin1());
        seen << r.view->preview()->text();
    }
    QCOMPARE(seen, (QStringList{u":OUTPUT BYTE0,1"_s, u":OUTPUT BYTE0,1 "_s, u":OUTPUT BYTE0,1 2"_s,
                                u":OUTPUT BYTE0,1 2,"_s, u":OUTPUT BYTE0,1 2,<"_s,
                                u":OUTPUT BYTE0,1 2,<b"_s, u":OUTPUT BYTE0,1 2,<b>"_s}));
    QCOMPARE(r.row.Text6(3).text(), u"1 2,<b>"_s);
    // text() gives back the string as it was set, whatever the format, so the comparisons above
    // would not notice a label that renders "<b>" as markup. Only the format shows that the
    // operator sees every character.
    QCOMPARE(r.view->preview()->textFormat(), Qt::PlainText);

    QTest::keyClick(data, Qt::Key_Backspace);
    QCOMPARE(r.row.Label4(), u":OUTPUT BYTE0,1 2,<b"_s);
    QCOMPARE(rowviewprobe::mismatch(*r.view, r.row), QString());
}

void CommandRowViewTest::typingKeepsTheCaret() {
    ShownRow r;
    QLineEdit *data = r.view->field(3);
    data->setFocus();
    // The steps are: "255" becomes "2557", then "12557" with the caret at 1; Right moves it to 2,
    // and Delete takes the "5" at index 2, leaving "1257". If the row's answer were written back
    // with setText, the caret would jump to the end and the later keys would act in the wrong
    // place.
    QTest::keyClick(data, Qt::Key_End);
    QTest::keyClick(data, '7');
    QTest::keyClick(data, Qt::Key_Home);
    QTest::keyClick(data, '1');
    QCOMPARE(data->cursorPosition(), 1);
    QTest::keyClick(data, Qt::Key_Right);
    QTest::keyClick(data, Qt::Key_Delete);
    QCOMPARE(data->text(), u"12557"_s.remove(2, 1));
    QCOMPARE(r.view->preview()->text(), u":OUTPUT BYTE0,1257"_s);
    QCOMPARE(data->cursorPosition(), 2);
}

void CommandRowViewTest::fullWidthTextFromTheInputMethod() {
    ShownRow r;
    key(r.view->combo(1), Qt::Key_Down);
    key(r.view->combo(1), Qt::Key_Down); // ":MEMORY", whose word count is typed in slot 4
    QLineEdit *words = r.view->field(4);
    words->setFocus();
    // Puts the caret behind the default "1", so that the committed text follows it.
    QTest::keyClick(words, Qt::Key_End);
    QInputMethodEvent commit;
    // A full-width 2, an ideographic blank and a half-width katakana letter. They have to reach
    // the row and the preview unchanged, not turned into their ASCII counterparts or dropped.
    commit.setCommitString(u"\uFF12\u3000\uFF71"_s);
    QApplication::sendEvent(words, &commit);
    QCOMPARE(r.row.Text6(4).text(), u"1\uFF12\u3000\uFF71"_s);
    QCOMPARE(r.view->preview()->text(), u":MEMORY:ASSIGN 0,1\uFF12\u3000\uFF71"_s);
}

void CommandRowViewTest::entryFieldsTakeOneLine_data() {
    QTest::addColumn<QString>("how");
    QTest::addColumn<QString>("inserted");
    QTest::addColumn<QString>("field");
    // Whether the operator is told that the field left something out.
    QTest::addColumn<bool>("cut");

    // "255" with the caret after "25": what the operator brings in lands between.
    const QStringList ways{u"paste"_s, u"drop"_s, u"input method"_s};
    // The same texts come in by three routes, since a filter on one of them would not cover the
    // others. For example "1\r\n*RST" keeps "1", and "25" + "1" + "5" gives "2515". A line break
    // ends the text, while NUL, EOT and tab are taken out singly: "1", tab, "2" keeps "12" and
    // gives "25125".
    for (const QString &how : ways) {
        const auto row = [&how](const char *name) {
            // Handed back as a pointer because a lambda with a deduced return type would return
            // the QTestData by value, and that type cannot be copied.
            return &QTest::newRow(qPrintable(how + u": "_s + QString::fromUtf8(name)));
        };
        *row("several lines keep the first") << how << u"1\r\n*RST"_s << u"2515"_s << true;
        *row("a lone LF ends the line") << how << u"1\n*RST"_s << u"2515"_s << true;
        *row("a leading line break keeps nothing") << how << u"\r\n*RST"_s << u"255"_s << true;
        *row("NUL") << how << u"1\0002"_s << u"25125"_s << true;
        *row("EOT, a delimiter") << how << u"1\x04"_s << u"2515"_s << true;
        *row("tab") << how << u"1\t2"_s << u"25125"_s << true;
        *row("DEL stays") << how << u"1\x7f"_s << u"251\u007F5"_s << false;
        *row("plain text") << how << u"0,1"_s << u"250,15"_s << false;
    }
}

void CommandRowViewTest::entryFieldsTakeOneLine() {
    QFETCH(QString, how);
    QFETCH(QString, inserted);
    QFETCH(QString, field);
    QFETCH(bool, cut);
    ShownRow r;
    QSignalSpy notices(r.view.get(), &CommandRowView::fieldNotice);
    QLineEdit *data = r.view->field(3);
    data->setFocus();
    // The caret stands between "25" and "5", so text put at either end, or replacing the value,
    // gives a different result from the one in the table.
    data->setCursorPosition(2);

    if (how == u"paste"_s) {
        QGuiApplication::clipboard()->setText(inserted);
        QTest::keyClick(data, Qt::Key_V, Qt::ControlModifier);
    } else if (how == u"drop"_s) {
        // A drop lands where the pointer is, not at the caret, so the pointer is aimed at the
        // middle of the caret's rectangle.
        dropText(data, data->inputMethodQuery(Qt::ImCursorRectangle).toRect().center(), inserted);
    } else {
        // An input method delivers its text in one commit event without key presses, so a filter
        // on key events alone would miss it.
        QInputMethodEvent commit;
        commit.setCommitString(inserted);
        QApplication::sendEvent(data, &commit);
    }
    QCOMPARE(data->text(), field);
    QCOMPARE(r.row.Text6(3).text(), field);
    QCOMPARE(r.view->preview()->text(), u":OUTPUT BYTE0,"_s + field);
    // One edit gives one notice, even when several characters are left out of it, and an edit
    // taken in full gives none.
    QCOMPARE(notices.count(), cut ? 1 : 0);
    if (cut)
        QCOMPARE(notices.constFirst().constFirst().toString(), u"改行から後は入れていません"_s);
}

void CommandRowViewTest::entryFieldsTakeWhatALineCanSend_data() {
    QTest::addColumn<QString>("how");
    QTest::addColumn<qsizetype>("length");
    QTest::addColumn<bool>("taken");

    // ":OUTPUT BYTE0," stands before the field.
    const qsizetype room = TxRx::longestLine - 14;
    for (const QString &how : {u"paste"_s, u"menu"_s, u"drop"_s, u"typed"_s}) {
        const auto row = [&how](const char *name) {
            return &QTest::newRow(qPrintable(how + u": "_s + QString::fromUtf8(name)));
        };
        *row("up to the last character that can be sent") << how << room << true;
        *row("one character more") << how << room + 1 << false;
        // The typed case first fills the field with all but the last character. That only works
        // when this first part fits by itself, which 10 MB does not.
        if (how != u"typed"_s)
            *row("10 MB") << how << qsizetype(10 * 1024 * 1024) << false;
    }
}

// A field takes no edit after which the line could not be sent; it refuses it whole and says so,
// and a screen reader hears of no more than the field could ever hold.
void CommandRowViewTest::entryFieldsTakeWhatALineCanSend() {
    QFETCH(QString, how);
    QFETCH(qsizetype, length);
    QFETCH(bool, taken);
    ShownRow r;
    QSignalSpy notices(r.view.get(), &CommandRowView::fieldNotice);
    QLineEdit *data = r.view->field(3);
    data->setFocus();
    // The selected "255" is what a paste or typed text replaces. If the edit is refused, the
    // selected text must survive too, not just the rest of the field.
    data->selectAll();
    AccessibilityListener reader(data);
    qsizetype longestHeard = 0;
    // Keeps the length of the longest text announced to assistive technology while the edit runs.
    reader.onTextChange([&longestHeard](QAccessible::Event, int, const QString &text) {
        longestHeard = std::max(longestHeard, text.size());
    });
    const QString text(length, u'9');
    if (how == u"typed"_s) {
        // Leaves the field one character short of the tested length, so that the single key press
        // below is the edit at the limit. With one character too many in the table, this part
        // fills the field exactly and the key is refused.
        data->insert(text.chopped(1));
        notices.clear();
        QTest::keyClick(data, Qt::Key_9);
    } else if (how == u"drop"_s) {
        // A drop lands beside the selection; into an empty field it is all the field holds.
        data->clear();
        // Notices from preparing the field do not count; the check further down concerns the drop
        // alone.
        notices.clear();
        dropText(data, data->rect().center(), text);
    } else {
        QGuiApplication::clipboard()->setText(text);
        if (how == u"paste"_s) {
            QTest::keyClick(data, Qt::Key_V, Qt::ControlModifier);
        } else {
            const QPoint at = data->rect().center();
            // A context menu asked for from the keyboard, as with the menu key. Its paste action
            // is a different way into the field from Ctrl+V and has to meet the same limit.
            QContextMenuEvent menuKey(QContextMenuEvent::Keyboard, at, data->mapToGlobal(at));
            QApplication::sendEvent(data, &menuKey);
            // Waits for the menu to appear, since the access key has to be sent to the popup and
            // not to the field.
            QTRY_VERIFY(QApplication::activePopupWidget());
            QWidget *menu = QApplication::activePopupWidget();
            // "貼り付け(&P)", by its access key.
            QTest::keyClick(menu, Qt::Key_P);
        }
    }
    // What the field held just before the edit: the prepared text for typing, nothing for a drop,
    // and the untouched "255" for both kinds of paste. A refused edit must leave exactly this, not
    // a shortened version of the new text.
    const QString before = how == u"typed"_s  ? text.chopped(1)
                           : how == u"drop"_s ? QString()
                                              : u"255"_s;
    const QString kept = taken ? text : before;
    QCOMPARE(data->text(), kept);
    QCOMPARE(r.row.Text6(3).text(), kept);
    QCOMPARE(r.view->preview()->text(), u":OUTPUT BYTE0,"_s + kept);
    QCOMPARE(notices.count(), taken ? 0 : 1);
    if (!taken) {
        QCOMPARE(notices.constFirst().constFirst().toString(), u"入力できません（長すぎます）"_s);
        // The limit is written out here, while the data function works from TxRx::longestLine. A
        // change to that constant has to be carried over to this number.
        QVERIFY(notices.constFirst().constLast().toString().contains(u"302 文字まで"_s));
    }
    // The 10 MB rows give this check its weight: text that is going to be refused must not be
    // announced at full length first.
    QVERIFY2(longestHeard <= TxRx::longestLine + 1, qPrintable(QString::number(longestHeard)));
    // A paste taken is one edit of the field's own undo.
    if (taken && how == u"paste"_s) {
        data->undo();
        QCOMPARE(r.row.Text6(3).text(), u"255"_s);
    }
}

void CommandRowViewTest::rePickingTheSelectedEntryResetsTheRow_data() {
    QTest::addColumn<int>("headerDowns");
    QTest::addColumn<int>("field");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<int>("slot");
    QTest::addColumn<bool>("withMouse");
    QTest::addColumn<QString>("defaults");

    // Slots 1 and 2 are tried under ":OUTPUT", whose value sits in field 3. Slot 3 is an entry
    // field there, so its rows step down twice to ":MEMORY", where slot 3 is a list showing "0"
    // and the value is typed in field 4.
    for (const bool withMouse : {false, true}) {
        const QString how = withMouse ? u"mouse"_s : u"keyboard"_s;
        QTest::newRow(qPrintable(u"slot 1, "_s + how))
            << 0 << 3 << u":OUTPUT BYTE0,128"_s << 1 << withMouse << u":OUTPUT BYTE0,255"_s;
        QTest::newRow(qPrintable(u"slot 2, "_s + how))
            << 0 << 3 << u":OUTPUT BYTE0,128"_s << 2 << withMouse << u":OUTPUT BYTE0,255"_s;
        QTest::newRow(qPrintable(u"slot 3, "_s + how))
            << 2 << 4 << u":MEMORY:ASSIGN 0,128"_s << 3 << withMouse << u":MEMORY:ASSIGN 0,1"_s;
    }
}

void CommandRowViewTest::rePickingTheSelectedEntryResetsTheRow() {
    QFETCH(int, headerDowns);
    QFETCH(int, field);
    QFETCH(int, slot);
    QFETCH(bool, withMouse);
    ShownRow r;
    for (int n = 0; n < headerDowns; ++n)
        key(r.view->combo(1), Qt::Key_Down);
    QLineEdit *data = r.view->field(field);
    data->setFocus();
    data->selectAll();
    QTest::keyClicks(data, u"128"_s);
    // QTEST compares with the table column of that name, so "typed" and "defaults" are not fetched
    // above. This first check proves that "128" really got into the row; without it, a reset to
    // the default could pass with nothing to reset.
    QTEST(r.view->preview()->text(), "typed");

    // The entry already selected, picked again from the open list.
    QComboBox *list = r.view->combo(slot);
    if (!withMouse) {
        // The index does not change, so a view that listened only for index changes would miss
        // this pick and leave "128" standing.
        pick(list, list->currentIndex());
    } else {
        list->showPopup();
        QAbstractItemView *entries = list->view();
        // The list ignores the release of the click that opened it.
        QTest::qWait(QApplication::doubleClickInterval() + 100);
        // visualRect is in the coordinates of the list's viewport, so the click goes to the
        // viewport and not to the list itself.
        const QRect entry = entries->visualRect(entries->model()->index(list->currentIndex(), 0));
        QTest::mouseClick(entries->viewport(), Qt::LeftButton, {}, entry.center());
    }
    // The list may take a moment to close, so the preview is read only once it is gone.
    QTRY_VERIFY(!list->view()->isVisible());
    QTEST(r.view->preview()->text(), "defaults");
    QCOMPARE(rowviewprobe::mismatch(*r.view, r.row), QString());
}

void CommandRowViewTest::programChangesDoNotComeBackAsPicks() {
    ShownRow r;
    // The spies start after the row has been set up, so selections made at start-up are not
    // counted.
    QSignalSpy slot2Clicks(&r.row.Combo6(2), &ListControl::clicked);
    QSignalSpy slot3Clicks(&r.row.Combo6(3), &ListControl::clicked);
    key(r.view->combo(1), Qt::Key_Down);
    key(r.view->combo(1), Qt::Key_Down);
    key(r.view->combo(1), Qt::Key_Down);
    key(r.view->combo(1), Qt::Key_Down); // ":PLAY"
    QCOMPARE(r.row.Combo6(1).text(), u":PLAY"_s);
    // ":OUTPUT?", ":MEMORY" and ":PLAY" select in slot 2, ":MEMORY?" does not; slot 3 is
    // selected once under ":OUTPUT?" and ":MEMORY", twice under ":PLAY".
    QCOMPARE(slot2Clicks.count(), 3);
    QCOMPARE(slot3Clicks.count(), 4);
    QCOMPARE(rowviewprobe::mismatch(*r.view, r.row), QString());
}

void CommandRowViewTest::toolTipsFollowTheRow() {
    ShownRow r;
    pick(r.view->combo(1), 4);
    key(r.view->combo(2), Qt::Key_Down); // ":ASSIGN?"
    QCOMPARE(r.view->combo(3)->toolTip(), tipChannel);
    QCOMPARE(r.view->combo(1)->toolTip(), r.row.Combo6(1).toolTip());
    // The comparison before this one would also hold with two empty tips.
    QVERIFY(!r.view->combo(1)->toolTip().isEmpty());
}

void CommandRowViewTest::geometryInPixels_data() {
    QTest::addColumn<QString>("control");
    QTest::addColumn<QRect>("pixels");

    // ":PLAY:ASSIGN": slot 2 without a separator, slots 3 to 5 with one.
    QTest::newRow("Combo6(1)") << u"Combo6(1)"_s << QRect(16, 24, 97, 21);
    QTest::newRow("Combo6(2)") << u"Combo6(2)"_s << QRect(120, 24, 113, 21);
    // From slot 3 on, a separator starts at 120 × (slot − 1) pixels and its control 24 further
    // right: 240 and 264, 360 and 384, 480 and 504. Slot 2, with no separator here, begins at 120
    // itself.
    QTest::newRow("Label3(3)") << u"Label3(3)"_s << QRect(240, 24, 14, 20);
    QTest::newRow("Combo6(3)") << u"Combo6(3)"_s << QRect(264, 24, 89, 21);
    QTest::newRow("Label3(4)") << u"Label3(4)"_s << QRect(360, 24, 14, 20);
    QTest::newRow("Combo6(4)") << u"Combo6(4)"_s << QRect(384, 24, 89, 21);
    QTest::newRow("Label3(5)") << u"Label3(5)"_s << QRect(480, 24, 14, 20);
    QTest::newRow("Text6(5)") << u"Text6(5)"_s << QRect(504, 24, 89, 21);
    QTest::newRow("Label4") << u"Label4"_s << QRect(16, 64, 457, 23);
}

void CommandRowViewTest::geometryInPixels() {
    QFETCH(QString, control);
    QFETCH(QRect, pixels);

    ShownRow r;
    pick(r.view->combo(1), 4);
    QCOMPARE(r.view->preview()->text(), u":PLAY:ASSIGN BYTE0,1,1"_s);
    const QMap<QString, QWidget *> widgets{
        {u"Combo6(1)"_s, r.view->combo(1)},     {u"Combo6(2)"_s, r.view->combo(2)},
        {u"Label3(3)"_s, r.view->separator(3)}, {u"Combo6(3)"_s, r.view->combo(3)},
        {u"Label3(4)"_s, r.view->separator(4)}, {u"Combo6(4)"_s, r.view->combo(4)},
        {u"Label3(5)"_s, r.view->separator(5)}, {u"Text6(5)"_s, r.view->field(5)},
        {u"Label4"_s, r.view->preview()}};
    // A control name that is not in the map gives a null pointer, so a misspelt table row fails at
    // the next check instead of crashing.
    QWidget *widget = widgets.value(control);
    QVERIFY(widget);
    QVERIFY(widget->isVisible());
    // mapTo needs the frame to be an ancestor of the widget, so this is settled before the
    // position is computed.
    QVERIFY(r.frame->isAncestorOf(widget));
    // Measured from the frame's corner, so the result does not depend on which widget between the
    // two is the direct parent.
    QCOMPARE(QRect(widget->mapTo(r.frame, QPoint(0, 0)), widget->size()), pixels);
}

void CommandRowViewTest::appearance() {
    ShownRow r;
    for (int i = 1; i <= 5; ++i)
        QCOMPARE(r.view->combo(i)->font().pointSizeF(), 9.75);
    QCOMPARE(r.view->field(3)->font().pointSizeF(), 9.75);
    QCOMPARE(r.view->separator(2)->font().pointSizeF(), 9.75);
    QCOMPARE(r.view->preview()->font().pointSizeF(), 14.25);

    QLabel *preview = r.view->preview();
    // The colour is looked up by the label's own foreground role, since that role decides which
    // palette entry the text is drawn with.
    QCOMPARE(preview->palette().color(preview->foregroundRole()), QColor(0, 0, 192));
    // The background, right of the line's end, is the highlight-text colour.
    const QImage shot = preview->grab().toImage();
    // Four pixels in from the right edge and halfway down: inside the box border, and beyond the
    // end of the short start-up line.
    const QPoint blank(shot.width() - 4, shot.height() / 2);
    QCOMPARE(shot.pixelColor(blank), preview->palette().color(QPalette::HighlightedText));

    QLabel *separator = r.view->separator(2);
    const QImage mark = separator->grab().toImage();
    // Near the lower right corner, three pixels in, to stay clear of the border. The separator
    // here is a blank, so it draws nothing over the background.
    QCOMPARE(mark.pixelColor(mark.width() - 3, mark.height() - 3),
             separator->palette().color(QPalette::Base));
    QCOMPARE(separator->frameShape(), QFrame::Box);
    QCOMPARE(preview->frameShape(), QFrame::Box);
}

// Supplies a main() with a QApplication, which the widgets need, and runs the class. The .moc file
// is included below because a Q_OBJECT class defined in a source file needs its generated code
// compiled after the definition.
QTEST_MAIN(CommandRowViewTest)
#include "tst_commandrowview.moc"
