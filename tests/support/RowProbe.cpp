/*
 * Turns the state of a command row into short strings that a test can compare in one step, and
 * picks list entries by their text. The readers take the row const and walk its slots in ascending
 * order, leaving out hidden controls; hasField decides whether a slot's entry field may be
 * touched. pick changes the row through the list's select, and follow chains such picks from slot
 * 1, so each lookup searches the list as the pick before it left it.
 */
#include "support/RowProbe.h"

#include "composer/CommandRow.h"

using namespace Qt::Literals::StringLiterals;

namespace rowprobe {

namespace {

// Slots 1 and 2 are read without an entry field, so this test has to stand before each use of
// Text6(i).
bool hasField(int i) {
    return i >= 3;
}

QString place(const RowControl &control) {
    const QRect r = control.geometry();
    return u"(%1,%2 %3x%4)"_s.arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
}

} // namespace

QString joinedPieces(const CommandRow &row) {
    // The header is taken whether or not its list is visible, unlike the pieces from slot 2 on.
    QString line = row.Combo6(1).text();
    for (int i = 2; i <= 5; ++i) {
        if (row.Label3(i).visible())
            line.append(row.Label3(i).caption());
        // A list without a selection has index -1, which entries().at() must not get, so such a
        // list adds nothing even while it is shown.
        if (row.Combo6(i).visible() && row.Combo6(i).currentIndex() >= 0)
            line.append(row.Combo6(i).entries().at(row.Combo6(i).currentIndex()));
        if (hasField(i) && row.Text6(i).visible())
            line.append(row.Text6(i).text());
    }
    return line;
}

QString slotKinds(const CommandRow &row) {
    QString kinds;
    for (int i = 2; i <= 5; ++i) {
        const bool list = row.Combo6(i).visible();
        const bool field = hasField(i) && row.Text6(i).visible();
        kinds += list && field ? u'B' : list ? u'L' : field ? u'F' : u'.';
    }
    return kinds;
}

QString separators(const CommandRow &row) {
    QString marks;
    for (int i = 2; i <= 5; ++i) {
        const SeparatorControl &separator = row.Label3(i);
        if (!separator.visible())
            marks += u'.';
        else if (separator.caption() == u" "_s)
            marks += u'_';
        else if (separator.caption() == u","_s)
            marks += u',';
        else
            marks += u'?';
    }
    return marks;
}

QStringList toolTips(const CommandRow &row) {
    QStringList tips;
    // A slot that shows both a list and a field gives the list's tip.
    for (int i = 2; i <= 5; ++i) {
        if (row.Combo6(i).visible())
            tips << row.Combo6(i).toolTip();
        else if (hasField(i) && row.Text6(i).visible())
            tips << row.Text6(i).toolTip();
        else
            tips << QString();
    }
    return tips;
}

QString describeLayout(const CommandRow &row) {
    QStringList lines;
    for (int i = 1; i <= 5; ++i) {
        QString line = QString::number(i) + u':';
        if (i >= 2 && row.Label3(i).visible())
            line += u" separator '"_s + row.Label3(i).caption() + u"' "_s + place(row.Label3(i));
        if (row.Combo6(i).visible())
            line +=
                u" list ["_s + row.Combo6(i).entries().join(u'|') + u"] "_s + place(row.Combo6(i));
        if (hasField(i) && row.Text6(i).visible())
            line += u" field "_s + place(row.Text6(i));
        lines << line;
    }
    return lines.join(u'\n');
}

QString describeValues(const CommandRow &row) {
    QStringList lines;
    for (int i = 1; i <= 5; ++i) {
        QString line = QString::number(i) + u':';
        if (row.Combo6(i).visible())
            line += u" picked "_s + QString::number(row.Combo6(i).currentIndex());
        if (hasField(i) && row.Text6(i).visible())
            line += u" text '"_s + row.Text6(i).text() + u'\'';
        lines << line;
    }
    return lines.join(u'\n');
}

bool pick(CommandRow &row, int slot, const QString &entry) {
    // indexOf compares the whole text, case included, and gives the first match; -1 leaves the row
    // as it was.
    const int n = int(row.Combo6(slot).entries().indexOf(entry));
    if (n < 0)
        return false;
    row.Combo6(slot).select(n);
    return true;
}

bool follow(CommandRow &row, const QStringList &path) {
    for (int k = 0; k < path.size(); ++k) {
        // Slots count from 1 and path from 0. A failed pick stops the walk with the earlier picks
        // still in place.
        if (!pick(row, k + 1, path.at(k)))
            return false;
    }
    return true;
}

} // namespace rowprobe
