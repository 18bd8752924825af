#pragma once

#include <QList>
#include <QString>
#include <QTextLayout>

class QInputMethodEvent;

// The input method's composition (its preedit), shown at the caret inside the text line, which
// it pushes to the right: its text, its cursor and its formats, counted from its start.
class Composition {
public:
    const QString &text() const { return m_text; }
    bool isEmpty() const { return m_text.isEmpty(); }
    qsizetype cursor() const { return m_cursor; }
    // The input method may hide the caret while it composes.
    bool cursorShown() const { return m_cursorShown; }
    const QList<QTextLayout::FormatRange> &formats() const { return m_formats; }
    // Counts every change, so that the rows and the rows painted see one.
    quint64 revision() const { return m_revision; }

    // The composition as the input method's event gives it.
    void setFrom(const QInputMethodEvent &event);
    // Dropped, as when the input method did not commit it.
    void clear();

private:
    QString m_text;
    qsizetype m_cursor = 0;
    bool m_cursorShown = true;
    QList<QTextLayout::FormatRange> m_formats;
    quint64 m_revision = 0;
};
