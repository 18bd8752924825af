#include "ui/WrappedToolTips.h"

#include <QAbstractItemView>
#include <QFontMetrics>
#include <QHelpEvent>
#include <QTextDocument>

#include <QToolTip>
#include <algorithm>

using namespace Qt::Literals::StringLiterals;

namespace {

// Wider than this, a tool tip is wrapped: about half a small screen.
constexpr int widestLine = 640;

bool fitsOnOneLine(const QString &text) {
    const QFontMetrics metrics(QToolTip::font());
    const QStringList lines = text.split(u'\n');
    return std::all_of(lines.cbegin(), lines.cend(), [&metrics](const QString &line) {
        return metrics.horizontalAdvance(line) <= widestLine;
    });
}

} // namespace

QString wrappedToolTip(const QString &text) {
    return u"<p style='white-space:pre-wrap'>"_s + text.toHtmlEscaped() + u"</p>"_s;
}

bool WrappedToolTips::eventFilter(QObject *watched, QEvent *event) {
    if (event->type() != QEvent::ToolTip || !watched->isWidgetType())
        return false;
    auto *widget = static_cast<QWidget *>(watched);
    const auto *help = static_cast<QHelpEvent *>(event);
    QString text = widget->toolTip();
    QRect area;
    // An item's own tool tip, as a list shows it for the entry under the pointer.
    if (auto *view = qobject_cast<QAbstractItemView *>(widget->parentWidget());
        view && view->viewport() == widget) {
        const QModelIndex index = view->indexAt(help->pos());
        text = index.data(Qt::ToolTipRole).toString();
        area = view->visualRect(index);
    }
    if (text.isEmpty() || Qt::mightBeRichText(text) || fitsOnOneLine(text))
        return false;
    QToolTip::showText(help->globalPos(), wrappedToolTip(text), widget, area);
    return true;
}
