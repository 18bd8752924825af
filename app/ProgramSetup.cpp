#include "app/ProgramSetup.h"

#include <QApplication>
#include <QIcon>
#include <QLibraryInfo>
#include <QLocale>

using namespace Qt::Literals::StringLiterals;

ProgramSetup::ProgramSetup() {
    // The interface is Japanese whatever the desktop's language: Qt's own texts too, such as the
    // edit menus of the entry fields and of the monitor pane.
    if (m_qtTexts.load(QLocale(QLocale::Japanese), u"qtbase"_s, u"_"_s,
                       QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QApplication::installTranslator(&m_qtTexts);
    // Lets the desktop match the window to the installed desktop entry and its icon.
    QGuiApplication::setDesktopFileName(QStringLiteral(MARVEX_APP_ID));
    // The settings dialog shows the program's icon too.
    QApplication::setWindowIcon(QIcon(u":/app/marvex.png"_s));
    QApplication::instance()->installEventFilter(&m_toolTips);
}
