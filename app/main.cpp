#include "app/FormMarvex.h"
#include "app/ProgramSetup.h"
#include "serial/device/DeviceRelease.h"

#include <QApplication>

#include <cstdlib>

int main(int argc, char *argv[]) {
    QApplication app(argc, argv);
    const ProgramSetup setup;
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
