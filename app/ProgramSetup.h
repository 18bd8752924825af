#pragma once

#include <QTranslator>

// What the program sets up before its window shows: Qt's own texts in Japanese, and the desktop
// entry and icon that the desktop matches the window with. Lives as long as the application.
class ProgramSetup {
public:
    ProgramSetup();

private:
    QTranslator m_qtTexts;
};
