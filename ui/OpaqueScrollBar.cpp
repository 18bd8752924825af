/*
 * Repaints on a range or value change only if the look computed from the style differs from the
 * one last recorded. paintEvent records that look, sliderChange has it compared, and a Settling
 * puts the comparison off until the last one alive is destroyed. Events and paints go to the
 * backdrop before QScrollBar.
 */
#include "ui/OpaqueScrollBar.h"

#include <QPaintEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionSlider>

OpaqueScrollBar::OpaqueScrollBar(Qt::Orientation orientation, QWidget *parent)
    : QScrollBar(orientation, parent) {}

bool OpaqueScrollBar::event(QEvent *event) {
    m_backdrop.widgetEvent(*event);
    return QScrollBar::event(event);
}

void OpaqueScrollBar::paintEvent(QPaintEvent *event) {
    {
        QPainter painter(this);
        if (!m_backdrop.paint(painter))
            return;
    }
    // Only a paint of the whole bar shows one look.
    m_painted = (QRegion(rect()) - event->region()).isEmpty() ? look() : Look();
    QScrollBar::paintEvent(event);
}

// Every other change of the look (size, state, hover, style) repaints the bar by its own event.
void OpaqueScrollBar::sliderChange(SliderChange) {
    // The base version is not called, since it would update the bar at every change.
    if (m_settling > 0)
        m_lookCheckPending = true;
    else
        compareLook();
}

void OpaqueScrollBar::compareLook() {
    m_lookCheckPending = false;
    if (look() != m_painted)
        update();
}

OpaqueScrollBar::Settling::Settling(OpaqueScrollBar &bar)
    : m_bar(bar) {
    ++m_bar.m_settling;
}

OpaqueScrollBar::Settling::~Settling() {
    // Holds may nest: with two alive, the first destructor leaves 1 and does nothing, the second
    // reaches 0 and compares if a change came meanwhile.
    if (--m_bar.m_settling == 0 && m_bar.m_lookCheckPending)
        m_bar.compareLook();
}

OpaqueScrollBar::Look OpaqueScrollBar::look() const {
    QStyleOptionSlider option;
    initStyleOption(&option);
    Look look;
    constexpr std::array parts{QStyle::SC_ScrollBarAddLine, QStyle::SC_ScrollBarSubLine,
                               QStyle::SC_ScrollBarAddPage, QStyle::SC_ScrollBarSubPage,
                               QStyle::SC_ScrollBarSlider,  QStyle::SC_ScrollBarGroove};
    for (std::size_t i = 0; i < parts.size(); ++i)
        look.parts[i] = style()->subControlRect(QStyle::CC_ScrollBar, &option, parts[i], this);
    // Where minimum and maximum are equal, both flags are true.
    look.atMinimum = option.sliderValue == option.minimum;
    look.atMaximum = option.sliderValue == option.maximum;
    return look;
}
