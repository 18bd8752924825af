#include "monitor/Composition.h"

#include <QInputMethodEvent>
#include <QTextCharFormat>

#include <algorithm>

// The composition as Qt's text boxes show it: in the formats the input method gives its clauses
// and nothing more (an input method that asks for no underline gets none), with its cursor where
// the input method puts it, shown or hidden.
void Composition::setFrom(const QInputMethodEvent &event) {
    m_text = event.preeditString();
    m_cursor = m_text.size();
    m_cursorShown = true;
    m_formats.clear();
    ++m_revision;
    for (const QInputMethodEvent::Attribute &attribute : event.attributes()) {
        if (attribute.type == QInputMethodEvent::Cursor) {
            m_cursor = std::clamp<qsizetype>(attribute.start, 0, m_text.size());
            m_cursorShown = attribute.length != 0;
        } else if (attribute.type == QInputMethodEvent::TextFormat) {
            const QTextCharFormat format =
                qvariant_cast<QTextFormat>(attribute.value).toCharFormat();
            if (format.isValid())
                m_formats << QTextLayout::FormatRange{attribute.start, attribute.length, format};
        }
    }
}

void Composition::clear() {
    m_text.clear();
    m_cursor = 0;
    m_cursorShown = true;
    m_formats.clear();
    ++m_revision;
}
