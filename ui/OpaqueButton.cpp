/*
 * Shows every event to the backdrop first, and paints it beneath the button.
 */
#include "ui/OpaqueButton.h"

#include <QPainter>

OpaqueButton::OpaqueButton(const QString &text, QWidget *parent)
    : QPushButton(text, parent) {}

bool OpaqueButton::event(QEvent *event) {
    m_backdrop.widgetEvent(*event);
    return QPushButton::event(event);
}

void OpaqueButton::paintEvent(QPaintEvent *event) {
    {
        // This painter must end before the base class opens its own.
        QPainter painter(this);
        if (!m_backdrop.paint(painter))
            return;
    }
    QPushButton::paintEvent(event);
}
