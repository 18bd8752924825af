#pragma once

#include "ui/Backdrop.h"

#include <QRect>
#include <QScrollBar>

#include <array>

// A scroll bar that paints what lies behind it itself, and is repainted by a change of its range
// or value only when that changes how it looks: a pane that grows a row at a time then repaints
// neither the scroll bar, while its slider stays where it is, nor the frame it stands in.
// Whoever sets a new range and then the value that follows it does so while Settling, so that
// the look between the two does not count.
class OpaqueScrollBar : public QScrollBar {
    Q_OBJECT

public:
    explicit OpaqueScrollBar(Qt::Orientation orientation, QWidget *parent = nullptr);

    // While it lives, the range and the value are set one after the other: the look is
    // compared once, when both stand.
    class Settling {
    public:
        explicit Settling(OpaqueScrollBar &bar);
        ~Settling();
        Settling(const Settling &) = delete;
        Settling &operator=(const Settling &) = delete;

    private:
        OpaqueScrollBar &m_bar;
    };

protected:
    bool event(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void sliderChange(SliderChange change) override;

private:
    // What the style draws of the range and the value: where its parts stand, and whether the
    // value stands at either end, where the arrows may look different.
    struct Look {
        std::array<QRect, 6> parts;
        bool atMinimum = false;
        bool atMaximum = false;

        friend bool operator==(const Look &, const Look &) = default;
    };
    Look look() const;
    void compareLook();

    Backdrop m_backdrop{*this};
    Look m_painted;
    int m_settling = 0;
    bool m_lookCheckPending = false;
};
