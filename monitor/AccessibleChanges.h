#pragma once

#include <QString>

class QObject;
class TextBoxModel;

// What screen readers were told of the pane's text, caret and selection, and the events that
// tell them what changed since: one removal, one insertion and one caret move however many edits
// came in between, so that a flood of appends told once a frame costs them a few events a frame,
// not some per byte.
class AccessibleChanges {
public:
    AccessibleChanges(QObject &pane, const TextBoxModel &model);

    // Remembers what the model holds now, and tells it where a screen reader listens.
    void tell();

private:
    void tellTextChange();

    QObject &m_pane;
    const TextBoxModel &m_model;
    QString m_text;
    quint64 m_revision = 0;
    qsizetype m_cut = 0;
    quint64 m_otherChanges = 0;
    qsizetype m_caret = 0;
    qsizetype m_selectionStart = 0;
    qsizetype m_selectionEnd = 0;
};
