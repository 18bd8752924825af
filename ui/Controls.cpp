/*
 * Creates a label at fixed coordinates; the parent owns and deletes it.
 */
#include "ui/Controls.h"

#include <QLabel>

QLabel *makeLabel(const QString &caption, QWidget *parent, QRect geometry) {
    auto *label = new QLabel(caption, parent);
    label->setGeometry(geometry);
    return label;
}
