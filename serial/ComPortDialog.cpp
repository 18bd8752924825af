/*
 * Builds the window's controls by hand from the form's state and writes each choice of the
 * operator straight back into the form, so the dialog holds no settings of its own. Buttons run
 * the other way round: a click calls a slot of the form, and the form answers with a signal that
 * shows a warning or hides the window. The lists are copied once, in the constructor; after that
 * only the port tool tips are refreshed. The form must outlive the dialog, since the handlers keep
 * references into it.
 */
#include "serial/ComPortDialog.h"

#include "serial/frmComPort.h"
#include "ui/AccessibleComboBox.h"
#include "ui/Controls.h"
#include "ui/Fonts.h"
#include "ui/Twips.h"

#include <QButtonGroup>
#include <QCloseEvent>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QShowEvent>
#include <QTabWidget>

using namespace Qt::Literals::StringLiterals;

namespace {

// A list of the dialog bound to one SettingsList of the form: the operator's choice is kept
// there, applied or not.
QComboBox *makeList(SettingsList &list, QWidget *parent, QRect geometry,
                    const QStringList &toolTips = {}) {
    auto *combo = new QComboBox(parent);
    combo->setGeometry(geometry);
    combo->addItems(list.entries);
    // Tips and entries may differ in number: two tips for four entries leave the last two without
    // one, and surplus tips are ignored.
    for (int i = 0; i < toolTips.size() && i < combo->count(); ++i)
        combo->setItemData(i, toolTips[i], Qt::ToolTipRole);
    // The saved index is restored before the signal is connected. Adding entries to an empty combo
    // box selects entry 0, so with an earlier connection a saved index of 3 would be overwritten
    // with 0 before it was read here.
    combo->setCurrentIndex(list.index);
    combo->setEnabled(list.enabled);
    // The list is captured by reference and must live as long as the combo box, which is the
    // connection's context and ends it when destroyed.
    QObject::connect(combo, &QComboBox::currentIndexChanged, combo,
                     [&list](int index) { list.index = index; });
    return combo;
}

} // namespace

ComPortDialog::ComPortDialog(frmComPort &form, QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint |
                          Qt::MSWindowsFixedSizeDialogHint)
    , m_form(form) {
    installComboBoxAccessibleFactory();
    setWindowTitle(u"通信ﾎﾟｰﾄのﾌﾟﾛﾊﾟﾃｨ"_s);
    setFixedSize(twipsToPixels(6015), twipsToPixels(4260));
    setFont(pGothicFont(9));
    setModal(true);

    auto *tabSettings = new QTabWidget(this);
    tabSettings->setGeometry(twipsRect(90, 105, 5820, 4065));
    tabSettings->addTab(new QWidget(tabSettings), u"ﾌﾟﾛﾊﾟﾃｨ"_s);
    tabSettings->setFocusPolicy(Qt::NoFocus);

    // The panel is a sibling of the tab widget, not a child of its page. Being created later, it
    // is stacked above it; created first, it would lie hidden beneath.
    auto *fraSettings = new QWidget(this);
    fraSettings->setGeometry(twipsRect(255, 570, 5445, 3495));

    QLabel *label1 = makeLabel(u"ﾎﾟｰﾄ:"_s, fraSettings, twipsRect(330, 180, 495, 315));
    m_cboPort =
        makeList(form.cboPort, fraSettings, twipsRect(850, 150, 1425, 300), form.portToolTips);
    label1->setBuddy(m_cboPort);
    // The tool tip of the list itself follows the entry shown.
    const auto showPortToolTip = [this] {
        // An entry without a tip yields an empty string, which clears the tip of the entry shown
        // before.
        m_cboPort->setToolTip(m_cboPort->currentData(Qt::ToolTipRole).toString());
    };
    connect(m_cboPort, &QComboBox::currentIndexChanged, this, showPortToolTip);
    // The index was set inside makeList, before this connection existed, so the first tip has to
    // be set by hand.
    showPortToolTip();
    // The holders of the devices are found after the dialog shows.
    connect(&m_form, &frmComPort::portToolTipsChanged, this, [this, showPortToolTip] {
        for (int i = 0; i < m_form.portToolTips.size() && i < m_cboPort->count(); ++i)
            m_cboPort->setItemData(i, m_form.portToolTips[i], Qt::ToolTipRole);
        // Changing an entry's data does not change the current index, so the list's own tip would
        // otherwise stay stale.
        showPortToolTip();
    });
    m_combo1 = makeList(form.Combo1, fraSettings, twipsRect(2600, 120, 1575, 300));
    // No label names it on the screen: a screen reader's review of the window still meets it.
    m_combo1->setAccessibleName(u"入力モード"_s);

    auto *frame1 = new QGroupBox(u"通信速度"_s, fraSettings);
    frame1->setGeometry(twipsRect(180, 630, 2340, 870));
    m_cboSpeed = makeList(form.cboSpeed, frame1, twipsRect(375, 330, 1695, 315));

    auto *fraConnection = new QGroupBox(u"接続設定"_s, fraSettings);
    fraConnection->setGeometry(twipsRect(180, 1635, 2325, 1770));
    // A list is known to a screen reader by the label before it; the speed list, by its frame.
    QLabel *label3 = makeLabel(u"ﾃﾞｰﾀ ﾋﾞｯﾄ:"_s, fraConnection, twipsRect(180, 375, 825, 285));
    m_cboDataBits = makeList(form.cboDataBits, fraConnection, twipsRect(1050, 330, 1140, 315));
    label3->setBuddy(m_cboDataBits);
    QLabel *label4 = makeLabel(u"ﾊﾟﾘﾃｨ:"_s, fraConnection, twipsRect(180, 855, 615, 285));
    m_cboParity = makeList(form.cboParity, fraConnection, twipsRect(1050, 810, 1140, 315));
    label4->setBuddy(m_cboParity);
    QLabel *label5 = makeLabel(u"ｽﾄｯﾌﾟ ﾋﾞｯﾄ:"_s, fraConnection, twipsRect(180, 1320, 885, 285));
    m_cboStopBits = makeList(form.cboStopBits, fraConnection, twipsRect(1050, 1260, 1140, 315));
    label5->setBuddy(m_cboStopBits);

    auto *frame7 = new QGroupBox(u"ｴｺｰ(&E)"_s, fraSettings);
    frame7->setGeometry(twipsRect(2595, 630, 1590, 870));
    auto *echoGroup = new QButtonGroup(this);
    m_optEcho[0] = new QRadioButton(u"Off"_s, frame7);
    m_optEcho[0]->setGeometry(twipsRect(135, 360, 615, 315));
    m_optEcho[1] = new QRadioButton(u"On"_s, frame7);
    m_optEcho[1]->setGeometry(twipsRect(795, 420, 555, 195));
    for (int i = 0; i < int(m_optEcho.size()); ++i) {
        // The button's id is its index, so the id a click reports can be stored in optEcho as it
        // is.
        echoGroup->addButton(m_optEcho[i], i);
        m_optEcho[i]->setEnabled(frmComPort::optEchoEnabled[i]);
    }
    m_optEcho[form.optEcho]->setChecked(true);
    connect(echoGroup, &QButtonGroup::idClicked, this, [this](int id) { m_form.optEcho = id; });

    auto *frame5 = new QGroupBox(u"ﾌﾛｰ制御(&F)"_s, fraSettings);
    frame5->setGeometry(twipsRect(2595, 1635, 1620, 1770));
    auto *flowGroup = new QButtonGroup(this);
    // The position in this table serves as button id, as index into optFlowEnabled and as the
    // value of optFlow. The order matches the handshaking codes of CommControl (0 none to 3 both),
    // so entries must not be rearranged.
    const std::array<std::pair<QString, QRect>, 4> flows{{
        {u"なし"_s, twipsRect(180, 345, 855, 255)},
        {u"Xon/Xoff"_s, twipsRect(180, 645, 1095, 255)},
        {u"RTS"_s, twipsRect(180, 945, 735, 255)},
        {u"Xon/RTS"_s, twipsRect(180, 1245, 1155, 255)},
    }};
    for (int i = 0; i < int(flows.size()); ++i) {
        m_optFlow[i] = new QRadioButton(flows[i].first, frame5);
        m_optFlow[i]->setGeometry(flows[i].second);
        m_optFlow[i]->setEnabled(frmComPort::optFlowEnabled[i]);
        flowGroup->addButton(m_optFlow[i], i);
    }
    // A value outside 0 to 3, such as -1, leaves all four buttons unchecked.
    if (form.optFlow >= 0 && form.optFlow < int(m_optFlow.size()))
        m_optFlow[form.optFlow]->setChecked(true);
    // idClicked follows clicks, not setChecked(), so restoring the choice above does not run
    // optFlow_Click. The new value is stored first, so that the handler already finds it in the
    // form.
    connect(flowGroup, &QButtonGroup::idClicked, this, [this](int id) {
        m_form.optFlow = id;
        m_form.optFlow_Click(id);
    });

    auto *cmdOK = new QPushButton(u"OK"_s, fraSettings);
    cmdOK->setGeometry(twipsRect(4335, 705, 1080, 300));
    cmdOK->setToolTip(u"現在のパラメータで設定します"_s);
    cmdOK->setDefault(true);
    // The click does not close the dialog: it stays open until the form emits hideRequested, which
    // leaves the form free to warn instead.
    connect(cmdOK, &QPushButton::clicked, &m_form, &frmComPort::cmdOK_Click);

    auto *cmdCancel = new QPushButton(u"ｷｬﾝｾﾙ"_s, fraSettings);
    cmdCancel->setGeometry(twipsRect(4335, 1065, 1080, 300));
    cmdCancel->setToolTip(u"ポートを設定せずに前の画面に戻ります"_s);
    connect(cmdCancel, &QPushButton::clicked, &m_form, &frmComPort::cmdCancel_Click);

    connect(&m_form, &frmComPort::warningRequested, this, &ComPortDialog::showWarning);
    // Hiding ends in accept() whichever button led to it, so the dialog's result code does not
    // tell OK from Cancel.
    connect(&m_form, &frmComPort::hideRequested, this, &QDialog::accept);
}

void ComPortDialog::showWarning(const QString &text) {
    // exec() runs its own event loop, so the form's emit returns only after the operator has
    // dismissed the box.
    QMessageBox box(QMessageBox::Warning, QString(), text, QMessageBox::Ok, this);
    box.exec();
}

// Spontaneous show events come from the window system, for instance when a minimised window is
// restored, and do not count as a new showing.
void ComPortDialog::showEvent(QShowEvent *event) {
    // A device plugged in or a simulated board started since the last showing is told in its
    // entry's tool tip; one that went is no longer named.
    if (!event->spontaneous())
        m_form.readDeviceToolTips();
    QDialog::showEvent(event);
}

void ComPortDialog::closeEvent(QCloseEvent *event) {
    // Set before the base class rejects the dialog, so that whoever reacts to the rejection
    // already reads it. Nothing resets it afterwards.
    m_discardRequested = true;
    QDialog::closeEvent(event);
}
