#include "app/FormMarvex.h"

#include <QApplication>

int main(int argc, char *argv[]) {
    QApplication app(argc, argv);
    FormMarvex form;
    form.show();
    return app.exec();
}
