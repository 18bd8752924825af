#include "app/FormMarvex.h"

#include "composer/CommandRowView.h"
#include "monitor/MonitorWidget.h"
#include "serial/ComPortDialog.h"
#include "serial/CommEventText.h"
#include "serial/SerialLog.h"
#include "serial/SerialPortControl.h"
#include "serial/SystemPortDirectory.h"
#include "serial/frmComPort.h"
#include "ui/AccessibleComboBox.h"
#include "ui/Announcement.h"
#include "ui/Controls.h"
#include "ui/Fonts.h"
#include "ui/OpaqueButton.h"
#include "ui/Twips.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QWindow>

using namespace Qt::Literals::StringLiterals;

namespace {

const QString settingsDone = u"ポート設定完了"_s;
const QString statusToolTip = u"ステータスの表示"_s;
const QString openFailed = u"ポートオープン失敗"_s;

QPushButton *makeButton(const QString &caption, const QString &toolTip, QWidget *parent,
                        QRect geometry) {
    auto *button = new OpaqueButton(caption, parent);
    button->setGeometry(geometry);
    button->setToolTip(toolTip);
    return button;
}

// A label drawn on its container, in the window-text colour.
QLabel *makeTransparentLabel(const QString &caption, const QString &toolTip, QWidget *parent,
                             QRect geometry) {
    QLabel *label = makeLabel(caption, parent, geometry);
    label->setToolTip(toolTip);
    label->setAutoFillBackground(false);
    label->setForegroundRole(QPalette::WindowText);
    return label;
}

// A one-pixel rule from (x1, y) to (x2, y), in twips.
void makeRule(QWidget *parent, int x1, int x2, int y) {
    auto *line = new QFrame(parent);
    line->setGeometry(twipsToPixels(x1), twipsToPixels(y), twipsToPixels(x2 - x1), 1);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Plain);
    line->setLineWidth(1);
}

QComboBox *makeDelimiterList(const QString &toolTip, QWidget *parent, QRect geometry) {
    auto *combo = new QComboBox(parent);
    combo->setGeometry(geometry);
    combo->setFont(gothicFont(9));
    combo->setToolTip(toolTip);
    return combo;
}

} // namespace

CommControlSource CommControlSource::system() {
    return {std::make_shared<SystemPortDirectory>(),
            [](std::shared_ptr<const PortDirectory> directory) -> std::unique_ptr<CommControl> {
                return std::make_unique<SerialPortControl>(std::move(directory));
            }};
}

FormMarvex::FormMarvex(CommControlSource source, QWidget *parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint |
                          Qt::MSWindowsFixedSizeDialogHint)
    , m_source(std::move(source))
    , m_status([this](const QString &message, const QString &detail) {
        m_label7->setText(message);
        m_label7->setToolTip(detail.isEmpty() ? statusToolTip : detail);
    }) {
    installComboBoxAccessibleFactory();
    setWindowTitle(u"Marvex サンプルプログラム（ドラヴォルト株式会社）"_s);
    setWindowIcon(QIcon(u":/app/marvex.png"_s));
    setFixedSize(twipsToPixels(9615), twipsToPixels(6360));
    // The face of every control the layout gives no font of its own.
    setFont(pGothicFont(9));

    buildPortFrame();
    // A label's new text reaches a screen reader as a name change, which it does not speak.
    m_status.setAnnouncer([this](const QString &message) { m_statusSpeech->say(message); });
    buildCommandFrame();
    buildMonitorFrame();
    setTabOrder();
    load();
}

FormMarvex::~FormMarvex() = default;

void FormMarvex::buildPortFrame() {
    auto *frame1 = new QGroupBox(u"ポートの設定"_s, this);
    frame1->setGeometry(twipsRect(240, 240, 9135, 1575));

    m_command3 = makeButton(u"PORT設定"_s, u"通信ポートを設定します"_s, frame1,
                            twipsRect(240, 360, 1335, 375));
    m_label6 = makeTransparentLabel(u"ポート設定内容"_s, u"現在のポートのパラメータを表示します"_s,
                                    frame1, twipsRect(1800, 480, 1335, 255));
    m_label6->setFont(gothicFont(9));
    makeRule(frame1, 1800, 2880, 720);
    m_command4 =
        makeButton(u"PORT開"_s, u"通信ポートを開きます"_s, frame1, twipsRect(240, 960, 1335, 375));
    m_command5 =
        makeButton(u"PORT閉"_s, u"通信ポートを閉じます"_s, frame1, twipsRect(1800, 960, 1335, 375));
    m_label7 = makeTransparentLabel(u"ステータスの表示"_s, statusToolTip, frame1,
                                    twipsRect(3360, 960, 1575, 375));
    m_statusSpeech = new Announcement(m_label7);
    makeRule(frame1, 3360, 4920, 1320);
    QLabel *label1 = makeLabel(u"受信デリミタ"_s, frame1, twipsRect(5760, 550, 975, 255));
    m_combo81[0] =
        makeDelimiterList(u"受信デリミタを選択します"_s, frame1, twipsRect(6840, 480, 2055, 300));
    label1->setBuddy(m_combo81[0]);
    QLabel *label2 = makeLabel(u"送信デリミタ"_s, frame1, twipsRect(5760, 1030, 975, 255));
    m_combo81[1] =
        makeDelimiterList(u"送信デリミタを選択します"_s, frame1, twipsRect(6840, 960, 2055, 300));
    label2->setBuddy(m_combo81[1]);

    connect(m_command3, &QPushButton::clicked, this, &FormMarvex::Command3_Click);
    connect(m_command4, &QPushButton::clicked, this, &FormMarvex::Command4_Click);
    connect(m_command5, &QPushButton::clicked, this, &FormMarvex::Command5_Click);
    for (int i = 0; i < int(m_combo81.size()); ++i) {
        // A selection by the program is a click too; so is the operator's pick of the entry
        // already selected, which changes no index. A pick that changes it stores the same pair
        // twice over.
        connect(m_combo81[i], &QComboBox::currentIndexChanged, this,
                [this, i] { Combo81_Click(i); });
        connect(m_combo81[i], &QComboBox::activated, this, [this, i] { Combo81_Click(i); });
    }
}

void FormMarvex::buildCommandFrame() {
    auto *frame2 = new QGroupBox(u"コマンド送信"_s, this);
    frame2->setGeometry(twipsRect(240, 1920, 9135, 1575));
    m_rowView = new CommandRowView(m_row, TxRx::longestLine, frame2);
    connect(
        m_rowView, &CommandRowView::fieldNotice, this,
        [this](const QString &caption, const QString &reason) { m_status.show(caption, reason); });

    m_command2 = makeButton(u"送信"_s, u"右のテキストのコマンドを送信します"_s, frame2,
                            twipsRect(7320, 840, 1575, 495));
    m_command2->setFont(pGothicFont(14.25, true));
    // A screen reader speaks the line the button sends after its name, as a sighted operator
    // reads the preview before pressing it; its tool tip stays the button's own.
    m_command2->setAccessibleDescription(m_row.Label4());
    connect(&m_row, &CommandRow::Label4Changed, m_command2, &QWidget::setAccessibleDescription);
    connect(m_command2, &QPushButton::clicked, this, &FormMarvex::Command2_Click);

    connect(&m_timer2, &QTimer::timeout, this, &FormMarvex::Timer2_Timer);
}

void FormMarvex::buildMonitorFrame() {
    auto *frame3 = new QGroupBox(u"送受信モニタ"_s, this);
    frame3->setGeometry(twipsRect(240, 3600, 9135, 2535));
    m_text2 = new MonitorWidget(frame3);
    m_text2->setGeometry(twipsRect(240, 360, 8655, 1935));
    m_txRx = std::make_unique<TxRx>(*m_text2);
}

void FormMarvex::setTabOrder() {
    const QList<QWidget *> order{m_combo81[1],
                                 m_combo81[0],
                                 m_command5,
                                 m_command4,
                                 m_command3,
                                 m_command2,
                                 m_text2,
                                 m_rowView->combo(1),
                                 m_rowView->combo(2),
                                 m_rowView->field(3),
                                 m_rowView->field(4),
                                 m_rowView->field(5),
                                 m_rowView->combo(5),
                                 m_rowView->combo(4),
                                 m_rowView->combo(3)};
    for (int i = 1; i < order.size(); ++i)
        QWidget::setTabOrder(order[i - 1], order[i]);
}

// The command row's slot positions are set when the row is made, before this runs. The main
// window's Timer1, which would end a received line that lacks its delimiter, is never armed: the
// monitor keeps such a line open until its end byte comes, so it has no timer here.
void FormMarvex::load() {
    m_command2->setEnabled(false);
    m_command4->setEnabled(false);
    m_command5->setEnabled(false);

    // Selecting an entry stores its delimiter at once, so both are CR before the row is built.
    for (QComboBox *combo : m_combo81) {
        combo->addItems(TxRx::delimiterEntries());
        combo->setCurrentIndex(2);
    }

    m_row.LoadHeaders();

    m_timer2.setInterval(500);
    m_timer2.start();
}

void FormMarvex::showEvent(QShowEvent *event) {
    QWidget::showEvent(event);
    if (m_centred)
        return;
    m_centred = true;
    if (const QScreen *screen = this->screen()) {
        QRect frame = frameGeometry();
        frame.moveCenter(screen->availableGeometry().center());
        move(frame.topLeft());
    }
    windowHandle()->installEventFilter(this);
}

bool FormMarvex::eventFilter(QObject *watched, QEvent *event) {
    // The port list is read once the window's first frame is out, which the expose's handling
    // paints: read before, its files in /sys compete with the showing, and the settings window
    // or "PORT開" rarely comes that soon.
    if (watched == windowHandle() && event->type() == QEvent::Expose &&
        windowHandle()->isExposed()) {
        windowHandle()->removeEventFilter(this);
        QMetaObject::invokeMethod(
            this, [this] { m_source.directory->readAhead(); }, Qt::QueuedConnection);
    }
    return QWidget::eventFilter(watched, event);
}

void FormMarvex::closeEvent(QCloseEvent *event) {
    // The window goes at once; the program ends once what the close left to the line has gone
    // out or been given up.
    hide();
    // A settings window that was never loaded has no port open.
    if (m_settingsWindow)
        comPort().ComPortClose();
    event->accept();
}

frmComPort &FormMarvex::comPort() {
    if (!m_settingsWindow) {
        auto form = std::make_unique<frmComPort>(m_source.make(m_source.directory),
                                                 m_source.directory, m_status, *m_txRx);
        connect(&form->MSComm1(), &CommControl::portLost, this, &FormMarvex::portLost);
        connect(&form->MSComm1(), &CommControl::openingWithdrawn, this,
                &FormMarvex::openingWithdrawn);
        // What a close could not send is known after it, and stands with its message.
        connect(&form->MSComm1(), &CommControl::unsentAtClose, this,
                [this](const QString &report) { m_status.amend(report); });
        // The reason of a refused opening grows fuller once its holders are known, while the
        // refusal still stands in the label.
        connect(form.get(), &frmComPort::openRefusalExplained, this, [this](const QString &why) {
            if (m_label7->text() == openFailed)
                m_label7->setToolTip(why);
        });
        auto dialog = std::make_unique<ComPortDialog>(*form, this);
        m_settingsWindow =
            std::make_unique<SettingsWindow>(SettingsWindow{std::move(form), std::move(dialog)});
    }
    return *m_settingsWindow->form;
}

ComPortDialog *FormMarvex::comPortDialog() const {
    return m_settingsWindow ? m_settingsWindow->dialog.get() : nullptr;
}

void FormMarvex::discardComPort() {
    m_settingsWindow.reset();
}

void FormMarvex::Command2_Click() {
    const QString line = m_row.Label4();
    const std::optional<SendRefusal> refusal = m_txRx->SendCommand(comPort().MSComm1(), line);
    if (!refusal)
        return;
    switch (refusal->reason) {
    case SendRefusal::Reason::PortFailed:
        // The refusal's text is the loss's reason, which the control has written out already.
        portLost(refusal->text);
        return;
    case SendRefusal::Reason::QueueFull:
        // The control's transmit-buffer-full event tells it.
        return;
    case SendRefusal::Reason::Unframeable:
        // The label shows the start of the reason only: the tool tip and standard error have
        // all of it.
        qCWarning(lcSerial).noquote() << refusal->text;
        m_status.show(refusal->text, refusal->text);
        return;
    }
}

void FormMarvex::Command3_Click() {
    comPort();
    ComPortDialog &dialog = *m_settingsWindow->dialog;
    // Without a window manager nobody gives the main window the keyboard back.
    QWidget *lastFocused = focusWidget();
    dialog.exec();
    activateWindow();
    if (lastFocused)
        lastFocused->setFocus(Qt::OtherFocusReason);
    if (dialog.discardRequested())
        discardComPort();
    if (m_label7->text() == settingsDone) {
        m_label6->setText(comPort().MSComm1().settings());
        m_command4->setEnabled(true);
    }
}

void FormMarvex::Command4_Click() {
    QString message;
    QString why;
    const bool label6Enabled = m_label6->isEnabled();
    if (comPort().ComPortOpen()) {
        m_label6EnabledBeforeOpen = label6Enabled;
        m_command2->setEnabled(true);
        m_command3->setEnabled(false);
        m_command4->setEnabled(false);
        m_command5->setEnabled(true);
        m_label6->setEnabled(true);
        m_label6->setText(comPort().MSComm1().settings());
        message = u"ポートオープン完了"_s;
    } else {
        message = openFailed;
        why = comPort().openRefusal();
    }
    m_status.show(message, why);
}

void FormMarvex::Command5_Click() {
    comPort().ComPortClose();
    showClosedState();
    m_status.show(u"ポートクローズ完了"_s);
}

void FormMarvex::showClosedState() {
    m_command2->setEnabled(false);
    m_command3->setEnabled(true);
    m_command4->setEnabled(true);
    m_command5->setEnabled(false);
    m_label6->setEnabled(false);
}

void FormMarvex::portLost(const QString &reason) {
    // Only an open port can be lost; a second report of the same loss finds it closed.
    if (!m_command5->isEnabled())
        return;
    comPort().ComPortClose();
    showClosedState();
    // The label has room for a few words only; its tool tip keeps the whole reason.
    const QString message = u"通信ポートが切断されました: "_s + reason;
    m_status.show(message, message);
}

void FormMarvex::openingWithdrawn(const QString &reason) {
    if (!m_command5->isEnabled())
        return;
    showClosedState();
    m_label6->setEnabled(m_label6EnabledBeforeOpen);
    m_status.show(openFailed, reason);
}

void FormMarvex::Combo81_Click(int index) {
    m_txRx->Combo81_Click(index, m_combo81[index]->currentIndex());
}

void FormMarvex::Timer2_Timer() {
    m_row.BuildCommandLine();
    m_timer2.setInterval(0);
    m_timer2.stop();
}
