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

// The change of a text that since `before` was only cut at the front, `cut` characters in all,
// and appended to at the end: the cut characters of `before` removed at 0, then what is new
// inserted at the end, however the text repeats itself.
TextChange cutAndAppended(const QString &before, qsizetype cut, const QString &after);
