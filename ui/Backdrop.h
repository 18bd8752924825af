#pragma once

#include <QPixmap>

class QEvent;
class QPainter;
class QWidget;

// What lies behind a widget that is not opaque of itself, as a picture of the window under it
// taken after the widget's first paint. A widget that paints the picture first is opaque: its
// repaints leave the widgets behind it alone. Until the picture is taken, and again after a move, a
// resize or a new style or palette, the widgets behind it paint under it as under any widget.
class Backdrop {
public:
    explicit Backdrop(QWidget &widget)
        : m_widget(widget) {}
    Backdrop(const Backdrop &) = delete;
    Backdrop &operator=(const Backdrop &) = delete;

    // The widget hands on every event it gets, before it handles it.
    void widgetEvent(const QEvent &event);
    // The first step of the widget's paint event. False while the picture is being taken: the
    // widget then paints nothing, leaving its place to what lies behind it.
    bool paint(QPainter &painter);

private:
    void forget();
    void take();

    QWidget &m_widget;
    QPixmap m_picture;
    bool m_taking = false;
    bool m_takePending = false;
};
