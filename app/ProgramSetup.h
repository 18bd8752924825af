#pragma once

#include "ui/WrappedToolTips.h"

#include <QTranslator>

// What the program sets up before its window shows: Qt's own texts in Japanese, the desktop
// entry and icon that the desktop matches the window with, and long tool tips shown wrapped.
// Lives as long as the application.
class ProgramSetup {
public:
    ProgramSetup();

private:
    QTranslator m_qtTexts;
    WrappedToolTips m_toolTips;
};
