/*
 * Setters store through assign(), which emits changed() only when the value differs. ListControl
 * edits its entry list directly and so emits changed() itself. clicked() and textChanged() come
 * after changed(), once the new state is stored.
 */
#include "composer/RowControls.h"

RowControl::RowControl(QObject *parent)
    : QObject(parent) {}

void RowControl::setVisible(bool visible) {
    assign(m_visible, visible);
}

void RowControl::setToolTip(const QString &toolTip) {
    assign(m_toolTip, toolTip);
}

void RowControl::setLeft(int left) {
    assign(m_left, left);
}

void RowControl::setTop(int top) {
    assign(m_top, top);
}

void RowControl::setWidth(int width) {
    assign(m_width, width);
}

// Each assign() emits on its own, so one call can raise changed() up to four times, with a
// listener seeing a partly updated geometry in between.
void RowControl::setGeometry(int left, int top, int width, int height) {
    assign(m_left, left);
    assign(m_top, top);
    assign(m_width, width);
    assign(m_height, height);
}

QString ListControl::text() const {
    // at() needs a valid index: select() admits only -1 to count() - 1, and clear() resets the
    // index together with the entries.
    return m_currentIndex < 0 ? QString() : m_entries.at(m_currentIndex);
}

void ListControl::clear() {
    if (m_entries.isEmpty() && m_currentIndex == -1)
        return;
    m_entries.clear();
    m_currentIndex = -1;
    Q_EMIT changed();
}

void ListControl::addItem(const QString &entry) {
    m_entries.append(entry);
    Q_EMIT changed();
}

void ListControl::addItems(const QStringList &entries) {
    if (entries.isEmpty())
        return;
    m_entries.append(entries);
    Q_EMIT changed();
}

void ListControl::select(int n) {
    if (n < -1 || n >= count())
        return;
    assign(m_currentIndex, n);
    Q_EMIT clicked();
}

void FieldControl::setText(const QString &text) {
    if (assign(m_text, text))
        Q_EMIT textChanged();
}

void SeparatorControl::setCaption(const QString &caption) {
    assign(m_caption, caption);
}
