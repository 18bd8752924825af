#pragma once

#include <QPixmap>
#include <QPushButton>

// A push button that paints what lies behind it itself, from a picture of the window under it
// taken after its first paint: a press then repaints the button alone, not the frame it stands
// on. Until the picture is taken, and again after a move, a resize or a new style or palette, the
// widgets behind it paint under it as under any button.
class OpaqueButton : public QPushButton {
    Q_OBJECT

public:
    explicit OpaqueButton(const QString &text, QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void moveEvent(QMoveEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void forgetBackground();
    void takeBackground();

    QPixmap m_background;
    bool m_takingBackground = false;
    bool m_takePending = false;
};
