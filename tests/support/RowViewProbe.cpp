/*
 * Compares the Qt widgets of a command row with the row itself, and reads the widgets' text in
 * slot order. mismatch goes through the five lists, then the fields of slots 3 to 5, the
 * separators of slots 2 to 5 and last the preview; it checks the content of a control itself and
 * leaves visibility, tool tip and place to compareCommon. The first difference ends the search, so
 * an empty result means that all these checks passed.
 */
#include "support/RowViewProbe.h"

#include "composer/CommandRow.h"
#include "composer/CommandRowView.h"
#include "ui/Twips.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>

using namespace Qt::Literals::StringLiterals;

namespace rowviewprobe {

namespace {

// The row's measures are in twips; twipsRect turns them into the whole pixels that
// QWidget::geometry gives.
QRect pixels(const RowControl &control) {
    return twipsRect(control.left(), control.top(), control.width(), control.height());
}

QString rectText(const QRect &r) {
    return u"(%1,%2 %3x%4)"_s.arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
}

// Visibility as the row sets it, whether or not the window is on the screen.
bool shown(const QWidget *widget) {
    return !widget->isHidden();
}

// Visibility is compared first, then the tool tip, then the place. Hidden controls are held to the
// same tip and place as shown ones, so a hidden widget that fell behind the row counts as a
// difference.
QString compareCommon(const QString &name, const QWidget *widget, const RowControl &control) {
    if (shown(widget) != control.visible())
        return name + u": shown "_s + QString::number(shown(widget)) + u", row says "_s +
               QString::number(control.visible());
    if (widget->toolTip() != control.toolTip())
        return name + u": tool tip '"_s + widget->toolTip() + u"', row says '"_s +
               control.toolTip() + u'\'';
    if (widget->geometry() != pixels(control))
        return name + u": at "_s + rectText(widget->geometry()) + u", row says "_s +
               rectText(pixels(control));
    return {};
}

} // namespace

QString joinedPieces(const CommandRowView &view) {
    QString line = view.combo(1)->currentText();
    for (int i = 2; i <= 5; ++i) {
        if (shown(view.separator(i)))
            line += view.separator(i)->text();
        if (shown(view.combo(i)))
            line += view.combo(i)->currentText();
        // The slot test comes first so that field(i) is asked for from slot 3 on, not for slot 2.
        if (i >= 3 && shown(view.field(i)))
            line += view.field(i)->text();
    }
    return line;
}

QString mismatch(const CommandRowView &view, const CommandRow &row) {
    for (int i = 1; i <= 5; ++i) {
        const QComboBox *combo = view.combo(i);
        const ListControl &list = row.Combo6(i);
        const QString name = u"Combo6(%1)"_s.arg(i);
        QStringList items;
        // QComboBox has no call that returns its texts as one list, so they are collected one by
        // one.
        for (int n = 0; n < combo->count(); ++n)
            items << combo->itemText(n);
        if (items != list.entries())
            return name + u": entries differ"_s;
        // The index is compared once the entries agree, so equal numbers mean the same entry.
        if (combo->currentIndex() != list.currentIndex())
            return name + u": index "_s + QString::number(combo->currentIndex()) +
                   u", row says "_s + QString::number(list.currentIndex());
        if (QString problem = compareCommon(name, combo, list); !problem.isEmpty())
            return problem;
    }
    for (int i = 3; i <= 5; ++i) {
        const QString name = u"Text6(%1)"_s.arg(i);
        if (view.field(i)->text() != row.Text6(i).text())
            return name + u": text '"_s + view.field(i)->text() + u"', row says '"_s +
                   row.Text6(i).text() + u'\'';
        if (QString problem = compareCommon(name, view.field(i), row.Text6(i)); !problem.isEmpty())
            return problem;
    }
    for (int i = 2; i <= 5; ++i) {
        const QString name = u"Label3(%1)"_s.arg(i);
        if (view.separator(i)->text() != row.Label3(i).caption())
            return name + u": caption differs"_s;
        if (QString problem = compareCommon(name, view.separator(i), row.Label3(i));
            !problem.isEmpty())
            return problem;
    }
    if (view.preview()->text() != row.Label4())
        return u"Label4: '"_s + view.preview()->text() + u"', row says '"_s + row.Label4() + u'\'';
    return {};
}

} // namespace rowviewprobe
