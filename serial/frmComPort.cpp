/*
 * Holds the state behind a port settings form and links the serial control to the rest of the
 * program. The choices are filled from the control's current settings and reach the control again
 * only through cmdOK_Click and ApplyPortSettings. Tool tips for the ports are built twice by the
 * same method: at once from a look at the devices, and again when the holder search finishes.
 * Opening keeps the reason of a refusal, and communication events go either to m_txRx as received
 * data or to the status display as text.
 */
#include "serial/frmComPort.h"

#include "serial/CommControl.h"
#include "serial/CommEventText.h"
#include "serial/HolderSearch.h"
#include "serial/OpenRefusal.h"
#include "serial/PortDirectory.h"
#include "serial/SerialLog.h"
#include "serial/StatusTimer.h"
#include "serial/TxRx.h"

#include <algorithm>

using namespace Qt::Literals::StringLiterals;

// A text that is not among the entries leaves the choice as it was, which the loading of the
// settings relies on for values the form does not offer.
void SettingsList::selectText(const QString &text) {
    if (const qsizetype found = entries.indexOf(text); found >= 0)
        index = int(found);
}

frmComPort::frmComPort(std::unique_ptr<CommControl> comm,
                       std::shared_ptr<const PortDirectory> directory, StatusTimer &status,
                       TxRx &txRx, PortAccess access, QObject *parent)
    : QObject(parent)
    , m_comm(std::move(comm))
    , m_directory(std::move(directory))
    , m_status(status)
    , m_txRx(txRx)
    , m_access(std::move(access)) {
    connect(m_comm.get(), &CommControl::OnComm, this, &frmComPort::MSComm1_OnComm);
    connect(m_comm.get(), &CommControl::frameStarted, this,
            [this](const QByteArray &frame) { m_txRx.FrameStarted(frame); });
    // Takes the place of the reason that ComPortOpen stored, so m_openRefusal holds the latest
    // explanation.
    connect(m_comm.get(), &CommControl::refusalExplained, this, [this](const QString &reason) {
        m_openRefusal = reason;
        qCWarning(lcSerial).noquote() << m_openRefusal;
        Q_EMIT openRefusalExplained(reason);
    });
    connect(&m_comm->holderSearch(), &HolderSearch::finished, this,
            &frmComPort::showDeviceToolTips);
    // Comes after the connections, because it starts the holder search, whose result must find its
    // handler.
    LoadPropertySettings();
}

frmComPort::~frmComPort() = default;

void frmComPort::LoadPropertySettings() {
    for (int n = 1; n <= 8; ++n)
        cboPort.entries << u"Com"_s + QString::number(n);
    // Needs the port entries above: it looks for one device per entry.
    readDeviceToolTips();
    cboSpeed.entries = {u"300"_s,  u"600"_s,  u"1200"_s,  u"2400"_s,
                        u"4800"_s, u"9600"_s, u"19200"_s, u"38400"_s};
    cboDataBits.entries = {u"4"_s, u"5"_s, u"6"_s, u"7"_s, u"8"_s};
    // Entry 4 is "8"; a data bits digit in the settings below can still move it.
    cboDataBits.index = 4;
    cboDataBits.enabled = false;
    cboParity.entries = {u"Even"_s, u"Odd"_s, u"None"_s};
    cboStopBits.entries = {u"1"_s, u"2"_s};
    Combo1.entries = {u"Text"_s, u"Binary"_s};
    Combo1.index = 1;
    Combo1.enabled = false;

    // The fields are found from the end of the string: a one-letter parity and a one-digit
    // data-bits field, and a stop-bits field of one character or three ("1.5").
    const QString s = m_comm->settings();
    // With "9600,n,8,1" the length is 10 and d is 0: the speed is the first 4 characters, the
    // parity the 6th, the data bits the 8th, the stop bits the last one. "9600,n,8,1.5" has length
    // 12 and d 2, which gives the same places and "1.5" at the end.
    const qsizetype length = s.size();
    const qsizetype d = s.contains(u'.') ? 2 : 0;
    // Positions count from 1; one outside the string gives a null character, so a string that is
    // too short selects nothing instead of reading past its ends.
    const auto at = [&s](qsizetype position) {
        return position >= 1 && position <= s.size() ? s.at(position - 1) : QChar();
    };
    if (length - 6 - d > 0)
        cboSpeed.selectText(s.left(length - 6 - d));
    const QChar parity = at(length - 4 - d);
    if (parity == u'e')
        cboParity.selectText(u"Even"_s);
    else if (parity == u'o')
        cboParity.selectText(u"Odd"_s);
    else if (parity == u'n')
        cboParity.selectText(u"None"_s);
    if (const QChar dataBits = at(length - 2 - d); !dataBits.isNull())
        cboDataBits.selectText(QString(dataBits));
    cboStopBits.selectText(s.right(d + 1));

    // Ports count from 1 and entries from 0; a port beyond the list leaves the choice alone.
    if (const int port = m_comm->commPort(); port >= 1 && port <= cboPort.entries.size())
        cboPort.index = port - 1;
    optFlow = m_comm->handshaking();
    optFlow_Click(optFlow);
    optEcho = 0;
}

void frmComPort::readDeviceToolTips() {
    // Kept as a member so that the later answer of the search is matched against the same devices
    // as the first one.
    m_toolTipDevices = m_directory->devices();
    QStringList paths;
    for (int port = 1; port <= cboPort.entries.size(); ++port) {
        if (const PortDevice *device = deviceForPort(m_toolTipDevices, port))
            paths << device->path;
    }
    // Looked at without opening: a device that another program holds is not disturbed.
    const QList<PortState> states = m_access.inspect(paths);
    // The tips appear without waiting for the search, which then brings them up to date through
    // its finished signal.
    showDeviceToolTips(states);
    m_comm->holderSearch().start(states);
}

void frmComPort::showDeviceToolTips(const QList<PortState> &states) {
    // The search answers by path, for the devices that others asked about too.
    const auto stateOf = [&states](const QString &path) -> const PortState * {
        const auto found =
            std::find_if(states.cbegin(), states.cend(),
                         [&path](const PortState &state) { return state.path == path; });
        return found == states.cend() ? nullptr : &*found;
    };
    // Collected apart and stored only once each port has its tip, so that leaving early never
    // shows a half-built list. The order is that of the ports: Com1 is at index 0.
    QStringList toolTips;
    for (int port = 1; port <= cboPort.entries.size(); ++port) {
        const PortDevice *device = deviceForPort(m_toolTipDevices, port);
        if (!device) {
            toolTips << u"Com%1 に対応するシリアル デバイスはありません。"_s.arg(port);
            continue;
        }
        const PortState *state = stateOf(device->path);
        // A walk that others asked for, over other devices: the tool tips stay as they are.
        if (!state)
            return;
        QStringList lines{u"デバイス: "_s + device->path};
        if (!device->description.isEmpty())
            lines << u"説明: "_s + device->description;
        if (!device->manufacturer.isEmpty())
            lines << u"製造元: "_s + device->manufacturer;
        if (!device->serialNumber.isEmpty())
            lines << u"シリアル番号: "_s + device->serialNumber;
        lines << accessLines(*state);
        toolTips << lines.join(u'\n');
    }
    portToolTips = toolTips;
    Q_EMIT portToolTipsChanged();
}

// ApplyPortSettings reads FlowIndex, so a click changes nothing on the line until the settings are
// applied.
void frmComPort::optFlow_Click(int index) {
    FlowIndex = index;
}

void frmComPort::cmdOK_Click() {
    const QString parity = cboParity.text();
    // The settings string takes a one-letter parity: "Even" is passed as "E".
    ApplyPortSettings(cboSpeed.text().trimmed(), parity.left(1));
}

void frmComPort::cmdCancel_Click() {
    Q_EMIT hideRequested();
}

// Applies the choices in steps: port, then settings and input mode, then handshaking, then the
// signals. A failure ends it with a warning and without hideRequested, so the later steps are not
// tried.
void frmComPort::ApplyPortSettings(const QString &speed, const QString &parity) {
    // Failures are caught and remembered; each check looks at whether any came so far, and the
    // warning shows the latest one.
    std::optional<QString> failure;
    const auto attempt = [&failure](CommError error) {
        if (error)
            failure = std::move(error);
    };

    const int oldPort = m_comm->commPort();
    const int newPort = cboPort.index + 1;
    if (newPort != oldPort) {
        attempt(m_comm->setCommPort(newPort));
        if (failure) {
            Q_EMIT warningRequested(*failure);
            // Goes back to the old port, so that the control and its settings stay on the port
            // they had.
            m_comm->setCommPort(oldPort);
            return;
        }
    }

    // Makes a string such as "9600,N,8,1". The input mode is tried even if this fails; should both
    // fail, the warning shows the input mode's reason.
    attempt(m_comm->setSettings(speed + u',' + parity + u',' + cboDataBits.text().trimmed() + u',' +
                                cboStopBits.text().trimmed()));
    attempt(m_comm->setInputMode(Combo1.index == 0 ? 0 : 1));
    if (failure) {
        Q_EMIT warningRequested(*failure);
        return;
    }

    attempt(m_comm->setHandshaking(FlowIndex));
    if (failure) {
        Q_EMIT warningRequested(*failure);
        return;
    }

    // The line signals and the receive threshold are set without a check.
    m_comm->setRThreshold(1);
    m_comm->setRTSEnable(true);
    m_comm->setDTREnable(true);

    m_status.show(u"ポート設定完了"_s);
    Q_EMIT hideRequested();
}

// A port that is already open counts as success. The old reason is cleared first, so that
// m_openRefusal is empty after a success.
bool frmComPort::ComPortOpen() {
    m_openRefusal.clear();
    if (m_comm->portOpen())
        return true;
    if (const CommError refusal = m_comm->setPortOpen(true)) {
        // The status label has room only for its caption; a user who started the program from a
        // terminal reads the reason there.
        m_openRefusal = *refusal;
        qCWarning(lcSerial).noquote() << m_openRefusal;
        return false;
    }
    return true;
}

void frmComPort::ComPortClose() {
    if (m_comm->portOpen())
        m_comm->setPortOpen(false);
}

// Received data goes straight to m_txRx, which gets the control itself, and leaves the status
// alone. Other events are shown only if they have a status text; a detail, where there is one, is
// also logged.
void frmComPort::MSComm1_OnComm() {
    const int code = m_comm->commEvent();
    if (code == CommEventCode::Receive) {
        m_txRx.ReceivePending(*m_comm);
        return;
    }
    const QString text = commEventStatusText(code);
    if (text.isEmpty())
        return;
    const QString detail = commEventDetail(code);
    if (!detail.isEmpty())
        qCWarning(lcSerial).noquote() << detail;
    m_status.show(text, detail);
}
