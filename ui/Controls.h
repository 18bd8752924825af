#pragma once

#include <QRect>
#include <QString>

class QLabel;
class QWidget;

// A label with its caption at its place in the container, in pixels.
QLabel *makeLabel(const QString &caption, QWidget *parent, QRect geometry);
