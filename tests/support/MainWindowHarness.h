#pragma once

#include "app/FormMarvex.h"
#include "serial/PortDirectory.h"
#include "support/FakeCommControl.h"

#include <QList>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>

class QPushButton;
class ComPortDialog;

// The real main window on fake serial controls: every loading of the settings window makes a
// new fake, which `configure` may prepare first.
class MainWindowHarness {
public:
    MainWindowHarness();

    FakeCommControl &comm() const { return *made.last(); }

    // Clicks "PORT設定" and answers the dialog from inside its modal showing: `answer` runs
    // while it is shown; by default it presses OK.
    void configurePort(const std::function<void(ComPortDialog &)> &answer = pressOK);

    static void pressOK(ComPortDialog &dialog);
    static void pressCancel(ComPortDialog &dialog);
    static QPushButton *button(const ComPortDialog &dialog, const QString &caption);

    QList<QPointer<FakeCommControl>> made;
    std::function<void(FakeCommControl &)> configure;
    std::unique_ptr<FormMarvex> form;
};
