#pragma once

#include "ui/Backdrop.h"

#include <QPushButton>

// A push button that paints what lies behind it itself, so that a press repaints the button
// alone, not the frame it stands on.
class OpaqueButton : public QPushButton {
    Q_OBJECT

public:
    explicit OpaqueButton(const QString &text, QWidget *parent = nullptr);

protected:
    bool event(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    Backdrop m_backdrop{*this};
};
