/*
 * Runs the main window on fake serial controls and works its settings dialog with mouse clicks.
 * The window gets a factory in place of a real port; the factory notes each fake in made before
 * giving it away, so a test can still reach the latest one.
 */
#include "support/MainWindowHarness.h"

#include "serial/ComPortDialog.h"

#include <QPushButton>
#include <QTest>
#include <QTimer>

using namespace Qt::Literals::StringLiterals;

MainWindowHarness::MainWindowHarness() {
    CommControlSource source{std::make_shared<FixedPortDirectory>(QList<PortDevice>{}),
                             [this](std::shared_ptr<const PortDirectory>) {
                                 auto comm = std::make_unique<FakeCommControl>();
                                 made << comm.get();
                                 // Runs before the control is handed over, so its receiver already
                                 // reads the prepared values.
                                 if (configure)
                                     configure(*comm);
                                 return std::unique_ptr<CommControl>(std::move(comm));
                             }};
    form = std::make_unique<FormMarvex>(std::move(source));
}

void MainWindowHarness::configurePort(const std::function<void(ComPortDialog &)> &answer) {
    // Queued before the click, which does not return while the modal dialog is open; the timer
    // fires in the dialog's own event loop.
    QTimer::singleShot(0, form.get(), [this, answer] {
        if (ComPortDialog *dialog = form->comPortDialog(); dialog && dialog->isVisible())
            answer(*dialog);
    });
    QTest::mouseClick(form->Command3(), Qt::LeftButton);
}

QPushButton *MainWindowHarness::button(const ComPortDialog &dialog, const QString &caption) {
    for (QPushButton *candidate : dialog.findChildren<QPushButton *>()) {
        if (candidate->text() == caption)
            return candidate;
    }
    // pressOK and pressCancel click the result unchecked, so their captions must match a button
    // exactly, half-width katakana included.
    return nullptr;
}

void MainWindowHarness::pressOK(ComPortDialog &dialog) {
    QTest::mouseClick(button(dialog, u"OK"_s), Qt::LeftButton);
}

void MainWindowHarness::pressCancel(ComPortDialog &dialog) {
    QTest::mouseClick(button(dialog, u"ｷｬﾝｾﾙ"_s), Qt::LeftButton);
}
