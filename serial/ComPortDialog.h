#pragma once

#include <QDialog>

class QComboBox;
class QRadioButton;
class frmComPort;

// The window "通信ﾎﾟｰﾄのﾌﾟﾛﾊﾟﾃｨ" over frmComPort: shows its lists and passes the operator's choices
// and buttons to it. Each showing tells the devices behind the ports as they are then. Closing it
// with the window's close button asks the owner to discard it together with the serial control.
class ComPortDialog final : public QDialog {
    Q_OBJECT

public:
    explicit ComPortDialog(frmComPort &form, QWidget *parent = nullptr);

    bool discardRequested() const { return m_discardRequested; }

    QComboBox *cboPort() const { return m_cboPort; }
    QComboBox *cboSpeed() const { return m_cboSpeed; }
    QComboBox *cboDataBits() const { return m_cboDataBits; }
    QComboBox *cboParity() const { return m_cboParity; }
    QComboBox *cboStopBits() const { return m_cboStopBits; }
    QComboBox *Combo1() const { return m_combo1; }
    QRadioButton *optFlow(int index) const { return m_optFlow[index]; }
    QRadioButton *optEcho(int index) const { return m_optEcho[index]; }

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    void showWarning(const QString &text);

    frmComPort &m_form;
    bool m_discardRequested = false;
    QComboBox *m_cboPort = nullptr;
    QComboBox *m_cboSpeed = nullptr;
    QComboBox *m_cboDataBits = nullptr;
    QComboBox *m_cboParity = nullptr;
    QComboBox *m_cboStopBits = nullptr;
    QComboBox *m_combo1 = nullptr;
    std::array<QRadioButton *, 4> m_optFlow{};
    std::array<QRadioButton *, 2> m_optEcho{};
};
