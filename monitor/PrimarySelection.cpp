/*
 * Reads and writes the X11 selection through the application's clipboard on each call and keeps no
 * copy of the text, so the QGuiApplication must exist first.
 */
#include "monitor/PrimarySelection.h"

#include <QClipboard>
#include <QGuiApplication>

PrimarySelection &PrimarySelection::platform() {
    static PrimarySelection selection;
    return selection;
}

bool PrimarySelection::isAvailable() const {
    return QGuiApplication::clipboard()->supportsSelection();
}

QString PrimarySelection::text() const {
    return QGuiApplication::clipboard()->text(QClipboard::Selection);
}

void PrimarySelection::setText(const QString &text) {
    QGuiApplication::clipboard()->setText(text, QClipboard::Selection);
}
