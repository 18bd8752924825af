#include "ui/OpaqueButton.h"

#include <QEvent>
#include <QPainter>
#include <QTimer>

OpaqueButton::OpaqueButton(const QString &text, QWidget *parent)
    : QPushButton(text, parent) {}

void OpaqueButton::paintEvent(QPaintEvent *event) {
    // While the picture is taken the button leaves its place to what lies behind it.
    if (m_takingBackground)
        return;
    if (!m_background.isNull()) {
        QPainter painter(this);
        painter.drawPixmap(0, 0, m_background);
    } else if (!m_takePending) {
        // Qt has painted what lies behind the button this time. The picture of it waits until
        // this paint is out, so that the window's first paint waits for no picture.
        m_takePending = true;
        QTimer::singleShot(0, this, &OpaqueButton::takeBackground);
    }
    QPushButton::paintEvent(event);
}

void OpaqueButton::showEvent(QShowEvent *event) {
    QPushButton::showEvent(event);
    forgetBackground();
}

void OpaqueButton::moveEvent(QMoveEvent *event) {
    QPushButton::moveEvent(event);
    forgetBackground();
}

void OpaqueButton::resizeEvent(QResizeEvent *event) {
    QPushButton::resizeEvent(event);
    forgetBackground();
}

void OpaqueButton::changeEvent(QEvent *event) {
    QPushButton::changeEvent(event);
    if (event->type() == QEvent::StyleChange || event->type() == QEvent::PaletteChange)
        forgetBackground();
}

// Each of the changes that call this repaints the button, which then takes the picture anew.
void OpaqueButton::forgetBackground() {
    m_background = QPixmap();
    setAttribute(Qt::WA_OpaquePaintEvent, false);
}

void OpaqueButton::takeBackground() {
    m_takePending = false;
    if (!isVisible())
        return;
    QWidget *top = window();
    const qreal ratio = devicePixelRatioF();
    QPixmap background(size() * ratio);
    background.setDevicePixelRatio(ratio);
    background.fill(Qt::transparent);
    m_takingBackground = true;
    top->render(&background, QPoint(), QRegion(QRect(mapTo(top, QPoint(0, 0)), size())));
    m_takingBackground = false;
    m_background = background;
    setAttribute(Qt::WA_OpaquePaintEvent, true);
}
