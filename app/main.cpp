#include "app/FormMarvex.h"
#include "app/ProgramSetup.h"
#include "serial/device/DeviceRelease.h"

#include <QApplication>

#include <cstdlib>

int main(int argc, char *argv[]) {
    QApplication app(argc, argv);
    const ProgramSetup setup;
    FormMarvex form;
    form.show();
    const int exitCode = app.exec();
    // The window's close left what the line still owes to the background: the window is gone,
    // but ending the process now would cut a frame on the line, and the serial control, which
    // goes with the window, lets no further frame start. A release still running when the wait
    // gives up would log through objects that a normal exit destroys: the process then ends
    // without running destructors.
    if (!DeviceRelease::finishAll())
        std::_Exit(exitCode);
    return exitCode;
}
