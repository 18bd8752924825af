#pragma once

#include <QString>
#include <QStringView>

// The pane keeps one character, '\n', per line break. CR LF, a lone CR and a lone LF each become
// one such break, as a text box makes of them.
QString withPaneLineBreaks(const QString &text);

// Only a text with a CR needs converting; the monitor's own pieces never hold one.
inline bool hasCarriageReturn(QStringView text) {
    for (const QChar c : text) {
        if (c == u'\r')
            return true;
    }
    return false;
}
