#include "app/FormMarvex.h"

#include <QApplication>
#include <QIcon>

int main(int argc, char *argv[]) {
    QApplication app(argc, argv);
    // Lets the desktop match the window to the installed desktop entry and its icon.
    QGuiApplication::setDesktopFileName(QStringLiteral(MARVEX_APP_ID));
    // The settings dialog shows the program's icon too.
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/app/marvex.png")));
    FormMarvex form;
    form.show();
    return app.exec();
}
