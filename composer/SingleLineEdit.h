#pragma once

#include <QString>

#include <limits>
#include <optional>

// What a single-line entry field keeps of an edit: of the text the edit put in, its first line
// without control characters (0 to 31), so that a paste, a drop or an input method can bring no
// line break, tab or delimiter into a command. DEL (127) is no control character here.
struct SingleLineEdit {
    QString text;
    int cursor = 0;
};

// What a field keeps of an inserted text: its first line without control characters, or the first
// `most` characters of that.
QString keptInsertion(QStringView inserted, qsizetype most = std::numeric_limits<qsizetype>::max());

// The edit that turned `before` into `after`, with the caret at `cursor`, as the field keeps it;
// nothing when it keeps the edit as it is.
std::optional<SingleLineEdit> singleLineEdit(const QString &before, const QString &after,
                                             int cursor);

// What the operator is told of an edit that the field did not take as it came: a short caption
// for the status label and the whole reason.
struct FieldNotice {
    QString caption;
    QString reason;
};

// An edit cut at its first line break, or without its control characters.
FieldNotice cutEditNotice();
// An edit refused whole: with it, the command line would be longer than `longestLine`, the most
// that can ever be sent.
FieldNotice tooLongNotice(int longestLine);
