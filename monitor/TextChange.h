#pragma once

#include <QString>
#include <QStringView>

// How a text changed between two moments, told as one removal followed by one insertion: what a
// screen reader is told once a frame, however many edits came in between.
struct TextChange {
    qsizetype removedAt = 0;
    QString removed;
    // Counted in the text as the removal left it.
    qsizetype insertedAt = 0;
    QString inserted;
};

// The shorter of two tellings: one stretch replaced between a common start and a common end; or
// a cut at the front and an append at the end, the way the monitor's trim and appends change it.
TextChange textChange(QStringView before, QStringView after);
