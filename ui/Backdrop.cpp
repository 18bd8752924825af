#include "ui/Backdrop.h"

#include <QEvent>
#include <QPainter>
#include <QTimer>
#include <QWidget>

void Backdrop::widgetEvent(const QEvent &event) {
    switch (event.type()) {
    case QEvent::Show:
    case QEvent::Move:
    case QEvent::Resize:
    case QEvent::StyleChange:
    case QEvent::PaletteChange:
        forget();
        break;
    default:
        break;
    }
}

bool Backdrop::paint(QPainter &painter) {
    if (m_taking)
        return false;
    if (!m_picture.isNull()) {
        painter.drawPixmap(0, 0, m_picture);
    } else if (!m_takePending) {
        // Qt has painted what lies behind the widget this time. The picture of it waits until
        // this paint is out, so that the window's first paint waits for no picture.
        m_takePending = true;
        QTimer::singleShot(0, &m_widget, [this] { take(); });
    }
    return true;
}

// Each of the changes that call this repaints the widget, which then takes the picture anew.
void Backdrop::forget() {
    m_picture = QPixmap();
    m_widget.setAttribute(Qt::WA_OpaquePaintEvent, false);
}

void Backdrop::take() {
    m_takePending = false;
    if (!m_widget.isVisible())
        return;
    QWidget *top = m_widget.window();
    const qreal ratio = m_widget.devicePixelRatioF();
    QPixmap picture(m_widget.size() * ratio);
    picture.setDevicePixelRatio(ratio);
    picture.fill(Qt::transparent);
    m_taking = true;
    top->render(&picture, QPoint(),
                QRegion(QRect(m_widget.mapTo(top, QPoint(0, 0)), m_widget.size())));
    m_taking = false;
    m_picture = picture;
    m_widget.setAttribute(Qt::WA_OpaquePaintEvent, true);
}
