/*
 * Builds the main window on controls whose devices are fakes, and drives it by clicks as an
 * operator would. Loading a control and opening a port both pass through functions made in the
 * constructor, which note the newest control and device for the test to reach.
 */
#include "support/MainWindowHarness.h"

#include "serial/ComPortDialog.h"
#include "serial/TransmitQueue.h"

#include <QPushButton>
#include <QTest>
#include <QTimer>

using namespace Qt::Literals::StringLiterals;

MainWindowHarness::MainWindowHarness() {
    auto directory =
        std::make_shared<FixedPortDirectory>(QList<PortDevice>{{devicePath, {}, {}, {}}});
    // Captures the harness itself and reads refuseOpen at each opening, so a test can change it
    // between openings.
    const Device::Opener opener =
        [this, fake = FakeDevice::opener(opened)](const PortAccess &access, const QString &path,
                                                  const Device::Line &line) {
            if (refuseOpen == 0)
                return fake(access, path, line);
            Device::Opening refused;
            refused.error = refuseOpen;
            return refused;
        };
    CommControlSource source{directory, [this, opener](std::shared_ptr<const PortDirectory> ports) {
                                 auto comm = std::make_unique<SerialPortControl>(
                                     std::move(ports), PortAccess(), opener);
                                 // Noted before ownership passes to the window; the guarded
                                 // pointer turns null once the control is destroyed.
                                 made << comm.get();
                                 return std::unique_ptr<CommControl>(std::move(comm));
                             }};
    form = std::make_unique<FormMarvex>(std::move(source));
}

void MainWindowHarness::configurePort(const std::function<void(ComPortDialog &)> &answer) {
    // Queued before the click, because the click does not return while the modal dialog is shown;
    // the dialog's own event loop then runs the answer. If no dialog is visible by then, the
    // answer is not called.
    QTimer::singleShot(0, form.get(), [this, answer] {
        if (ComPortDialog *dialog = form->comPortDialog(); dialog && dialog->isVisible())
            answer(*dialog);
    });
    QTest::mouseClick(form->Command3(), Qt::LeftButton);
}

void MainWindowHarness::receive(const QByteArray &bytes) {
    device().arrive(bytes);
    // Pieces that come close together may gather a while before the control takes them.
    QTRY_COMPARE(device().untaken(), 0);
}

void MainWindowHarness::fillTransmitQueue() {
    // Must come before the presses, or the device would take the bytes and the queue would not
    // fill.
    device().setRoom(0);
    // The one extra byte is the CR. The division rounds down: a capacity of 1000 and a frame of 30
    // would give 33 presses, 990 bytes, and leave no room for another whole frame.
    const qsizetype frame = form->row().Label4().toLatin1().size() + 1;
    for (qsizetype press = 0; press < TransmitQueue::defaultCapacity / frame; ++press)
        QTest::mouseClick(form->Command2(), Qt::LeftButton);
}

// The caption must match exactly; the first match is returned, or null when there is none.
QPushButton *MainWindowHarness::button(const ComPortDialog &dialog, const QString &caption) {
    for (QPushButton *candidate : dialog.findChildren<QPushButton *>()) {
        if (candidate->text() == caption)
            return candidate;
    }
    return nullptr;
}

void MainWindowHarness::pressOK(ComPortDialog &dialog) {
    QTest::mouseClick(button(dialog, u"OK"_s), Qt::LeftButton);
}

void MainWindowHarness::pressCancel(ComPortDialog &dialog) {
    QTest::mouseClick(button(dialog, u"ｷｬﾝｾﾙ"_s), Qt::LeftButton);
}
