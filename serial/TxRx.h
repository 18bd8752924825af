#pragma once

#include <QByteArrayView>
#include <QString>
#include <QStringList>

#include <array>
#include <optional>

class CommControl;
class MonitorPane;

// A delimiter: two bytes, the second 0 for a one-byte delimiter.
struct DelimiterPair {
    quint8 first = 0;
    quint8 second = 0;

    // The byte that ends a received line: the delimiter's last byte.
    quint8 endByte() const { return second != 0 ? second : first; }
    friend bool operator==(const DelimiterPair &, const DelimiterPair &) = default;
};

// Why a command line did not go out; the text is for the status label.
struct SendRefusal {
    enum class Reason {
        Unframeable, // the line cannot be made into a frame
        QueueFull,   // the control has no room for the frame now; its event 1010 tells it
        PortFailed,  // the port is lost, not just this line
    };
    Reason reason = Reason::Unframeable;
    QString text;
};

// Framing of the line: the delimiters, the transmit buffer and the received line in the monitor.
class TxRx {
public:
    static constexpr int txBufferSize = 303;
    // The longest command line that can be sent: with a one-byte delimiter, each of its characters
    // one byte.
    static constexpr int longestLine = txBufferSize - 1;

    explicit TxRx(MonitorPane &monitor)
        : m_monitor(monitor) {}

    // The entries of both delimiter lists, in list order, and the pair of each.
    static QStringList delimiterEntries();
    static DelimiterPair delimiterPair(int entryIndex);

    DelimiterPair RxDelimiter() const { return m_rxDelimiter; }
    DelimiterPair TxDelimiter() const { return m_txDelimiter; }
    // The choice of a delimiter list: list 0 the receive delimiter, list 1 the send delimiter.
    void Combo81_Click(int list, int entryIndex);

    // Frames the line whole, then writes it. A line that cannot be framed is refused before
    // anything reaches the port or the monitor. The frame's "S: " line stands for its going out:
    // it is written when the frame's first byte goes to the device, at once when nothing is
    // ahead of it, otherwise by FrameStarted(); a frame dropped unsent never has one.
    std::optional<SendRefusal> SendCommand(CommControl &comm, const QString &line);
    // The frame's first byte has gone to the device: its "S: " line. An open received line
    // stays open, and the "S: " line follows the bytes shown so far.
    void FrameStarted(const QByteArray &frame);

    // Reads every waiting byte, including those that arrive meanwhile, and shows each.
    void ReceivePending(CommControl &comm);
    // A received piece: each byte as ShowReceivedByte shows it, the pane written once for all.
    void ShowReceived(QByteArrayView bytes);
    // One byte after "R: ", the line ended after the receive delimiter's end byte.
    void ShowReceivedByte(quint8 byte);
    bool RxLineOpen() const { return m_rxLineOpen; }

private:
    std::optional<SendRefusal> SendFrame(CommControl &comm, int length);
    // The receive rule, on the bytes (at least one) up to and including the first end byte: "R: "
    // where no line is open, each byte's display form, CR LF after the end byte; byte by byte it
    // is ShowReceivedByte. Returns how many bytes it showed. Written through the monitor
    // procedures' calls (ASCII::Calls) or a batch of them (ASCII::Batch).
    template <typename Monitor> qsizetype ShowReceivedLine(Monitor &monitor, QByteArrayView bytes);

    MonitorPane &m_monitor;
    DelimiterPair m_rxDelimiter;
    DelimiterPair m_txDelimiter;
    std::array<quint8, txBufferSize> m_txBuffer{};
    bool m_rxLineOpen = false;
};
