#pragma once

#include "composer/CommandRow.h"
#include "serial/StatusTimer.h"
#include "serial/TxRx.h"

#include <QTimer>
#include <QWidget>

#include <array>
#include <functional>
#include <memory>

class Announcement;
class CommControl;
class CommandRowView;
class ComPortDialog;
class MonitorWidget;
class PortDirectory;
class QComboBox;
class QLabel;
class QPushButton;
class frmComPort;

// Where the serial control comes from: each loading of the settings window makes a new one.
struct CommControlSource {
    std::shared_ptr<const PortDirectory> directory;
    std::function<std::unique_ptr<CommControl>(std::shared_ptr<const PortDirectory>)> make;

    // The machine's serial devices and the real control.
    static CommControlSource system();
};

// The main window: the port buttons and the port state they show, the delimiter lists, the
// command row with its preview and send button, the monitor pane and the status label.
class FormMarvex final : public QWidget {
    Q_OBJECT

public:
    explicit FormMarvex(CommControlSource source = CommControlSource::system(),
                        QWidget *parent = nullptr);
    ~FormMarvex() override;

    // The settings window, loaded at its first use and again after its close button dropped it.
    frmComPort &comPort();
    // The dialog while it is loaded, for tests that answer it.
    ComPortDialog *comPortDialog() const;

    QPushButton *Command2() const { return m_command2; }
    QPushButton *Command3() const { return m_command3; }
    QPushButton *Command4() const { return m_command4; }
    QPushButton *Command5() const { return m_command5; }
    QLabel *Label6() const { return m_label6; }
    QLabel *Label7() const { return m_label7; }
    // Speaks each status message as it appears.
    Announcement &statusSpeech() const { return *m_statusSpeech; }
    QComboBox *Combo81(int index) const { return m_combo81[index]; }
    MonitorWidget *Text2() const { return m_text2; }
    CommandRow &row() { return m_row; }
    CommandRowView &rowView() const { return *m_rowView; }
    TxRx &txRx() { return *m_txRx; }

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void buildPortFrame();
    void buildCommandFrame();
    void buildMonitorFrame();
    void setTabOrder();
    void load();

    void Command2_Click();
    void Command3_Click();
    void Command4_Click();
    void Command5_Click();
    void Combo81_Click(int index);
    void Timer2_Timer();
    void portLost(const QString &reason);
    // The control gave the opening up: other programs had the device open too.
    void openingWithdrawn(const QString &reason);
    void showClosedState();
    void discardComPort();

    CommControlSource m_source;
    // The settings window while it is loaded. Its dialog ends before the form code it shows,
    // whose lists and handlers the dialog's connections reach.
    struct SettingsWindow {
        std::unique_ptr<frmComPort> form;
        std::unique_ptr<ComPortDialog> dialog;
    };
    std::unique_ptr<SettingsWindow> m_settingsWindow;
    StatusTimer m_status;
    CommandRow m_row;
    // One refresh of the preview half a second after start-up, the only time it ticks.
    QTimer m_timer2;
    bool m_centred = false;
    // Whether the settings label was enabled before the latest opening: an opening given up once
    // another program is found on the line leaves the window as a refused one does.
    bool m_label6EnabledBeforeOpen = true;

    QPushButton *m_command2 = nullptr;
    QPushButton *m_command3 = nullptr;
    QPushButton *m_command4 = nullptr;
    QPushButton *m_command5 = nullptr;
    QLabel *m_label6 = nullptr;
    QLabel *m_label7 = nullptr;
    Announcement *m_statusSpeech = nullptr;
    std::array<QComboBox *, 2> m_combo81{};
    CommandRowView *m_rowView = nullptr;
    MonitorWidget *m_text2 = nullptr;
    std::unique_ptr<TxRx> m_txRx;
};
