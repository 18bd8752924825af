#pragma once

#include "serial/device/Device.h"

#include <QPointer>

#include <limits>
#include <memory>

// A device for tests of the serial control: the test plays the device and the far end of its
// line. It takes what it has room for, keeps what arrives until the control takes it, hangs up,
// and has modem lines and error counters that the test sets. What the device went through stays
// in its record, which outlives the device.
//
// What the test does is reported at once, from inside the test's call, as if the event loop had
// just seen it.
class FakeDevice final : public Device {
    Q_OBJECT

public:
    struct Record {
        // Every byte the device took, in order.
        QByteArray taken;
        // What the line was set to, at the opening and since.
        Line line;
        bool closedHere = false;
        // What the control left to the background release, once it did.
        std::optional<DeviceRelease::Owed> released;
    };

    explicit FakeDevice(QString path, QObject *parent = nullptr);

    // Opens a FakeDevice at every opening; `latest` follows the latest one.
    static Opener opener(QPointer<FakeDevice> &latest);

    std::shared_ptr<const Record> record() const { return m_record; }

    // How many more bytes the device takes; when it has room again and the control waits for
    // room, it says so.
    void setRoom(qsizetype room);
    // The far end reads what the device took since its last read, which gives that much room
    // back.
    QByteArray farEndReads();
    void arrive(const QByteArray &bytes);
    // Bytes that arrived and were not taken yet.
    qsizetype untaken() const { return m_arrived.size(); }
    // The far end hangs up. `told`: the device reports it at once, as a read sees it; otherwise
    // only a look at the device (a write, the line watch) finds it.
    void hangUp(bool told);
    void setModemLines(int lines) { m_modemLines = lines; }
    void setErrorCounts(const LineErrorCounts &counts) { m_errorCounts = counts; }

    void close() override;
    QString path() const override { return m_path; }
    CommError setSettings(const LineSettings &settings) override;
    CommError setHandshaking(int handshaking) override;
    void setLineSignals(bool rts, bool dtr) override;
    QByteArray takeArrived() override;
    std::optional<int> readFailure() const override { return m_readFailure; }
    qint64 write(const char *data, qint64 length) override;
    int writeError() const override { return m_writeError; }
    void watchWritable(bool watch) override { m_watchingWritable = watch; }
    // Says nothing of what it holds, as a pseudo-terminal.
    int bytesToSend() const override { return -1; }
    bool hungUp() const override { return m_hungUp; }
    int readModemLines(int &lines) const override;
    int readErrorCounts(LineErrorCounts &counts) const override;
    void releaseInBackground(DeviceRelease::Owed owed) override;

private:
    QString m_path;
    std::shared_ptr<Record> m_record = std::make_shared<Record>();
    qsizetype m_room = std::numeric_limits<qsizetype>::max();
    bool m_watchingWritable = false;
    QByteArray m_arrived;
    bool m_hungUp = false;
    std::optional<int> m_readFailure;
    int m_writeError = 0;
    int m_modemLines = 0;
    LineErrorCounts m_errorCounts;
    bool m_gone = false;
    qsizetype m_farEndRead = 0;
};
