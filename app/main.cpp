#include "app/FormMarvex.h"
#include "serial/DeviceRelease.h"

#include <QApplication>
#include <QIcon>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

#include <cstdlib>

int main(int argc, char *argv[]) {
    QApplication app(argc, argv);
    // The interface is Japanese whatever the desktop's language: Qt's own texts too, such as the
    // edit menus of the entry fields and of the monitor pane.
    QTranslator qtTexts;
    if (qtTexts.load(QLocale(QLocale::Japanese), QStringLiteral("qtbase"), QStringLiteral("_"),
                     QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QApplication::installTranslator(&qtTexts);
    // Lets the desktop match the window to the installed desktop entry and its icon.
    QGuiApplication::setDesktopFileName(QStringLiteral(MARVEX_APP_ID));
    // The settings dialog shows the program's icon too.
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/app/marvex.png")));
    int exitCode = 0;
    {
        FormMarvex form;
        form.show();
        exitCode = app.exec();
    }
    // A close that left the rest of a frame to the background: the window is gone, but ending
    // the process now would cut that frame on the line. A release still running when the wait
    // gives up would log through objects that a normal exit destroys: the process then ends
    // without running destructors.
    if (!DeviceRelease::finishAll())
        std::_Exit(exitCode);
    return exitCode;
}
