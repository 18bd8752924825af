#pragma once

#include "serial/PortAccess.h"
#include "serial/PortDirectory.h"

#include <QObject>
#include <QStringList>

#include <array>

#include <memory>

class CommControl;
class StatusTimer;
class TxRx;

// One list of the settings window: its entries, the selected entry (-1 for none) and whether the
// operator may change it.
struct SettingsList {
    QStringList entries;
    int index = -1;
    bool enabled = true;

    QString text() const {
        return index >= 0 && index < entries.size() ? entries[index] : QString();
    }
    // Selects the entry equal to text; a text without an entry leaves the selection as it is.
    void selectText(const QString &text);
};

// The code of the port settings window frmComPort, free of widgets: it hosts the serial control
// MSComm1, fills and reads the dialog's lists, applies them, opens and closes the port and hands
// the control's communication events and the late starts of frames on. ComPortDialog shows it.
class frmComPort final : public QObject {
    Q_OBJECT

public:
    // `access` looks at the devices for the port list's tool tips; the programs that hold them
    // are looked for by the control's holder search, or by one of the window's own.
    frmComPort(std::unique_ptr<CommControl> comm, std::shared_ptr<const PortDirectory> directory,
               StatusTimer &status, TxRx &txRx, PortAccess access = PortAccess(),
               QObject *parent = nullptr);
    ~frmComPort() override;

    CommControl &MSComm1() const { return *m_comm; }

    SettingsList cboPort;
    SettingsList cboSpeed;
    SettingsList cboDataBits;
    SettingsList cboParity;
    SettingsList cboStopBits;
    SettingsList Combo1; // input mode
    // Tool tip of each cboPort entry: the device behind the port, or that there is none; whether
    // this user may use it, its lock file and which programs hold it, as readDeviceToolTips()
    // last found it. The holders come later, from a search off the window's thread; until then
    // the tool tip says that they are being looked for.
    QStringList portToolTips;
    // The option buttons: the selected one, and which of them the operator may choose.
    int optFlow = 0;
    int optEcho = 0;
    static constexpr std::array<bool, 4> optFlowEnabled{true, false, false, false};
    static constexpr std::array<bool, 2> optEchoEnabled{true, false};
    int FlowIndex = 0;

    void LoadPropertySettings();
    // Looks again at the devices behind the ports for portToolTips: a device or a simulated
    // board that came or went since is told as it is now. The entries and the selection stay.
    void readDeviceToolTips();
    void optFlow_Click(int index);
    void cmdOK_Click();
    void cmdCancel_Click();

    bool ComPortOpen();
    void ComPortClose();
    // Why the latest ComPortOpen returned false, in the control's words; empty after one that
    // returned true. It grows fuller when the control has found who holds the device.
    QString openRefusal() const { return m_openRefusal; }

Q_SIGNALS:
    // The port list's tool tips changed: the holders of the devices are known.
    void portToolTipsChanged();
    // openRefusal() became fuller.
    void openRefusalExplained(const QString &reason);
    // The warning box, with the control's error text.
    void warningRequested(const QString &text);
    void hideRequested();

private:
    void ApplyPortSettings(const QString &speed, const QString &parity);
    void MSComm1_OnComm();
    void showDeviceToolTips(const QList<PortState> &states);

    std::unique_ptr<CommControl> m_comm;
    std::shared_ptr<const PortDirectory> m_directory;
    StatusTimer &m_status;
    TxRx &m_txRx;
    PortAccess m_access;
    // The devices behind the ports, as the tool tips show them.
    QList<PortDevice> m_toolTipDevices;
    QString m_openRefusal;
};
