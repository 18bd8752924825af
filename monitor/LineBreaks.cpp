/*
 * Converts line breaks in one pass over the text, handing back a text without CR as it is.
 */
#include "monitor/LineBreaks.h"

QString withPaneLineBreaks(const QString &text) {
    if (!hasCarriageReturn(text))
        return text;
    QString result;
    result.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == u'\r') {
            result += u'\n';
            // The LF of a CR LF pair is skipped, so "a\r\nb" gives one break, while "\r\r\n" gives
            // two.
            if (i + 1 < text.size() && text[i + 1] == u'\n')
                ++i;
        } else {
            result += text[i];
        }
    }
    return result;
}
