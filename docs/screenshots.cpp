// Renders the main window and the port settings dialog to PNG files for the README:
//   QT_QPA_PLATFORM=offscreen build/marvex_screenshots docs
#include "app/FormMarvex.h"
#include "serial/ComPortDialog.h"
#include "serial/PortDirectory.h"

#include <QApplication>
#include <QDir>
#include <QPixmap>

#include <cstdio>

int main(int argc, char *argv[]) {
    QApplication app(argc, argv);
    const QDir out(argc > 1 ? QString::fromLocal8Bit(argv[1]) : QDir::currentPath());

    // The machine's own devices play no part in the pictures.
    CommControlSource source = CommControlSource::system();
    source.directory = std::make_shared<FixedPortDirectory>(QList<PortDevice>{});
    FormMarvex form(source);
    form.show();
    QApplication::processEvents();

    bool saved = form.grab().save(out.filePath(QStringLiteral("main-window.png")));
    form.comPort();
    ComPortDialog *dialog = form.comPortDialog();
    dialog->show();
    QApplication::processEvents();
    saved = dialog->grab().save(out.filePath(QStringLiteral("settings-dialog.png"))) && saved;
    std::fprintf(stderr, "%s\n", saved ? "saved" : "could not save the pictures");
    return saved ? 0 : 1;
}
