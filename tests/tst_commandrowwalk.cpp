#include "composer/CommandRow.h"
#include "composer/CommandRowView.h"
#include "serial/TxRx.h"
#include "support/RowProbe.h"
#include "support/RowViewProbe.h"
#include "ui/Twips.h"

#include <QApplication>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QRandomGenerator>
#include <QSet>
#include <QTest>

using namespace Qt::Literals::StringLiterals;

namespace {

// What an operator might type: digits, letters, blanks, commas, full-width digits, letters and
// blank, a kanji, half-width katakana.
const QString alphabet = u"0123456789AZaz ,,  \uFF11\uFF21\u3000\u6F22\uFF71\uFF9D\uFF70"_s;

QString randomText(QRandomGenerator &random) {
    const int length = random.bounded(9);
    QString text;
    for (int n = 0; n < length; ++n)
        text += alphabet.at(random.bounded(int(alphabet.size())));
    return text;
}

// The slots whose list or entry field is shown, as (slot, is a field) pairs.
QList<std::pair<int, bool>> shownControls(const CommandRow &row) {
    QList<std::pair<int, bool>> shown;
    for (int i = 1; i <= 5; ++i) {
        if (row.Combo6(i).visible() && row.Combo6(i).count() > 0)
            shown.append({i, false});
        if (i >= 3 && row.Text6(i).visible())
            shown.append({i, true});
    }
    return shown;
}

// The picks of slots 1 to 3 that decide the layout, from the lists that show them.
QStringList decidingPicks(const CommandRow &row) {
    QStringList path;
    for (int i = 1; i <= 3; ++i) {
        if (!row.Combo6(i).visible())
            break;
        path << row.Combo6(i).text();
    }
    return path;
}

// The command of a line: the header and its sub-headers, up to the first blank.
QString commandOf(const QString &line) {
    return line.section(u' ', 0, 0);
}

// The 39 commands that the row can compose.
constexpr int commandCount = 39;

// Every check a step must pass; an empty string when it does.
QString checkRow(const CommandRow &row) {
    if (row.Label4() != rowprobe::joinedPieces(row))
        return u"preview '"_s + row.Label4() + u"' is not the shown pieces '"_s +
               rowprobe::joinedPieces(row) + u'\'';
    if (rowprobe::slotKinds(row).contains(u'B'))
        return u"a slot shows both its list and its field"_s;
    for (int i = 1; i <= 5; ++i) {
        if (row.Combo6(i).visible() && row.Combo6(i).count() > 0 &&
            row.Combo6(i).currentIndex() < 0)
            return u"a shown list has nothing selected"_s;
    }
    // The layout depends on the picks of slots 1 to 3 only, not on how the row got there.
    CommandRow fresh;
    fresh.LoadHeaders();
    if (!rowprobe::follow(fresh, decidingPicks(row)))
        return u"the picks cannot be replayed"_s;
    if (rowprobe::describeLayout(fresh) != rowprobe::describeLayout(row))
        return u"layout differs from a fresh row with the same picks:\n"_s +
               rowprobe::describeLayout(row) + u"\nfresh:\n"_s + rowprobe::describeLayout(fresh);
    return {};
}

} // namespace

class CommandRowWalkTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void walkTheRow_data();
    void walkTheRow();
    void walkTheWidgets_data();
    void walkTheWidgets();
};

void CommandRowWalkTest::walkTheRow_data() {
    QTest::addColumn<quint32>("seed");
    QTest::addColumn<int>("steps");
    QTest::newRow("seed 1") << 1u << 20000;
    QTest::newRow("seed 20240611") << 20240611u << 20000;
}

void CommandRowWalkTest::walkTheRow() {
    QFETCH(quint32, seed);
    QFETCH(int, steps);

    QRandomGenerator random(seed);
    CommandRow row;
    row.LoadHeaders();
    QSet<QString> commands;
    for (int step = 0; step < steps; ++step) {
        const QList<std::pair<int, bool>> shown = shownControls(row);
        const auto [slot, isField] = shown.at(random.bounded(int(shown.size())));
        QString action;
        if (isField) {
            FieldControl &field = row.Text6(slot);
            QString text = field.text();
            // Mostly keystrokes at some place in the text, sometimes a whole new text.
            if (random.bounded(4) == 0) {
                text = randomText(random);
            } else if (!text.isEmpty() && random.bounded(3) == 0) {
                text.remove(random.bounded(int(text.size())), 1);
            } else {
                text.insert(random.bounded(int(text.size()) + 1),
                            alphabet.at(random.bounded(int(alphabet.size()))));
            }
            action = u"Text6(%1) = '%2'"_s.arg(slot).arg(text);
            field.setText(text);
        } else {
            ListControl &list = row.Combo6(slot);
            // Slot 1 less often, so that the walk also goes deep into each header.
            if (slot == 1 && random.bounded(3) != 0)
                continue;
            const int n = random.bounded(list.count());
            action = u"Combo6(%1) picks %2"_s.arg(slot).arg(list.entries().at(n));
            list.select(n);
        }
        const QString problem = checkRow(row);
        if (!problem.isEmpty())
            QFAIL(qPrintable(u"step %1, %2: %3"_s.arg(step).arg(action, problem)));
        commands.insert(commandOf(row.Label4()));
    }
    // A walk that missed a command would leave its layouts unchecked.
    QCOMPARE(commands.size(), commandCount);
}

void CommandRowWalkTest::walkTheWidgets_data() {
    QTest::addColumn<quint32>("seed");
    QTest::addColumn<int>("steps");
    QTest::newRow("seed 7") << 7u << 12000;
}

void CommandRowWalkTest::walkTheWidgets() {
    QFETCH(quint32, seed);
    QFETCH(int, steps);

    CommandRow row;
    QWidget window;
    window.resize(twipsToPixels(9615), twipsToPixels(6360));
    auto *frame = new QGroupBox(&window);
    frame->setGeometry(twipsRect(240, 1920, 9135, 1575));
    CommandRowView view(row, TxRx::longestLine, frame);
    row.LoadHeaders();
    window.show();

    // Mostly single steps, so that every entry of the longer lists is reached.
    const QList<Qt::Key> listKeys{Qt::Key_Down, Qt::Key_Down, Qt::Key_Down,    Qt::Key_Down,
                                  Qt::Key_Up,   Qt::Key_Up,   Qt::Key_Up,      Qt::Key_Up,
                                  Qt::Key_Home, Qt::Key_End,  Qt::Key_PageDown};
    const QList<Qt::Key> editKeys{Qt::Key_Left, Qt::Key_Right,     Qt::Key_Home,
                                  Qt::Key_End,  Qt::Key_Backspace, Qt::Key_Delete};
    QRandomGenerator random(seed);
    QSet<QString> commands;
    for (int step = 0; step < steps; ++step) {
        const QList<std::pair<int, bool>> shown = shownControls(row);
        const auto [slot, isField] = shown.at(random.bounded(int(shown.size())));
        if (isField) {
            QLineEdit *edit = view.field(slot);
            edit->setFocus();
            const int kind = random.bounded(3);
            if (kind == 0) {
                QTest::keyClick(edit, editKeys.at(random.bounded(int(editKeys.size()))));
            } else if (kind == 1) {
                const QChar c = alphabet.at(random.bounded(int(alphabet.size())));
                if (c.unicode() < 0x80) {
                    QTest::keyClick(edit, c.toLatin1());
                } else {
                    // Japanese text arrives from the input method, not as key presses.
                    QInputMethodEvent commit;
                    commit.setCommitString(c);
                    QApplication::sendEvent(edit, &commit);
                }
            } else {
                edit->selectAll();
                QTest::keyClicks(edit, u"1, 2"_s);
            }
        } else {
            QComboBox *combo = view.combo(slot);
            if (slot == 1 && random.bounded(2) != 0)
                continue;
            combo->setFocus();
            QTest::keyClick(combo, listKeys.at(random.bounded(int(listKeys.size()))));
        }
        const QString problem = rowviewprobe::mismatch(view, row);
        if (!problem.isEmpty())
            QFAIL(qPrintable(u"step %1: %2"_s.arg(step).arg(problem)));
        if (view.preview()->text() != rowviewprobe::joinedPieces(view))
            QFAIL(qPrintable(u"step %1: preview is not the shown widgets"_s.arg(step)));
        if (const QString rowProblem = checkRow(row); !rowProblem.isEmpty())
            QFAIL(qPrintable(u"step %1: %2"_s.arg(step).arg(rowProblem)));
        commands.insert(commandOf(row.Label4()));
    }
    QCOMPARE(commands.size(), commandCount);
}

QTEST_MAIN(CommandRowWalkTest)
#include "tst_commandrowwalk.moc"
