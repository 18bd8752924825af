#include "composer/CommandRow.h"

void CommandRow::BuildCommandLine() {
    // The header counts even while its list is hidden; every other piece only while visible.
    QString line = Combo6(1).text();
    for (int i = 2; i <= 5; ++i) {
        if (Label3(i).visible())
            line += Label3(i).caption();
        if (Combo6(i).visible())
            line += Combo6(i).text();
        if (i >= 3 && Text6(i).visible())
            line += Text6(i).text();
    }
    if (line == m_label4)
        return;
    m_label4 = line;
    Q_EMIT Label4Changed(m_label4);
}
