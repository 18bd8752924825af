#pragma once

#include <QString>

// The pane keeps one character, '\n', per line break. CR LF, a lone CR and a lone LF each become
// one such break, as a text box makes of them.
QString withPaneLineBreaks(const QString &text);
