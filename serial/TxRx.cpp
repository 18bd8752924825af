#include "serial/TxRx.h"

#include "monitor/ASCII.h"
#include "serial/CommControl.h"

#include <QStringEncoder>

using namespace Qt::Literals::StringLiterals;

namespace {

constexpr QStringView lineBreak = u"\r\n";

struct DelimiterEntry {
    QString text;
    DelimiterPair pair;
};

const std::array<DelimiterEntry, 4> &delimiterTable() {
    static const std::array<DelimiterEntry, 4> table{{
        {u"&H0D(CR)+&H0A(LF)"_s, {13, 10}},
        {u"&H0A(LF)"_s, {10, 0}},
        {u"&H0D(CR)"_s, {13, 0}},
        {u"&H04(EOT)"_s, {4, 0}},
    }};
    return table;
}

// A character as the operator can find it in the line: itself where it can be seen, and always
// its code point, since some characters show nothing at all.
QString describe(char32_t codePoint, qsizetype position) {
    const QString code = u"U+%1"_s.arg(uint(codePoint), 4, 16, QChar(u'0')).toUpper();
    const QChar::Category category = QChar::category(codePoint);
    const bool visible = category != QChar::Other_Control && category != QChar::Other_Format &&
                         category != QChar::Separator_Line &&
                         category != QChar::Separator_Paragraph;
    if (!visible)
        return u"%1 (%2 文字目)"_s.arg(code).arg(position);
    return u"「%1」(%2, %3 文字目)"_s.arg(QStringView(QChar::fromUcs4(codePoint)), code)
        .arg(position);
}

SendRefusal unframeable(const QString &text) {
    return {SendRefusal::Reason::Unframeable, u"送信できません: "_s + text};
}

} // namespace

QStringList TxRx::delimiterEntries() {
    QStringList entries;
    for (const DelimiterEntry &entry : delimiterTable())
        entries << entry.text;
    return entries;
}

DelimiterPair TxRx::delimiterPair(int entryIndex) {
    if (entryIndex < 0 || entryIndex >= int(delimiterTable().size()))
        return {};
    return delimiterTable()[entryIndex].pair;
}

void TxRx::Combo81_Click(int list, int entryIndex) {
    const DelimiterPair pair = delimiterPair(entryIndex);
    if (list == 0)
        m_rxDelimiter = pair;
    else
        m_txDelimiter = pair;
}

std::optional<SendRefusal> TxRx::SendCommand(CommControl &comm, const QString &line) {
    // Each character must be one byte in code page 932. ASCII is taken as it is: the converter
    // swaps some control codes (DEL comes out as 1C). Other characters go to the converter one
    // at a time so that a refusal can name the character, and its error state is trusted over
    // its output, which carries a substitute for what the code page lacks.
    QStringEncoder encoder("windows-31j");
    qsizetype length = 0;
    const auto store = [this, &length](quint8 byte) {
        if (length < txBufferSize)
            m_txBuffer[length] = byte;
        ++length;
    };
    qsizetype position = 0;
    for (const char32_t codePoint : line.toUcs4()) {
        ++position;
        // A control character would end the command early or start another one on the line:
        // the delimiter alone ends a frame.
        if (codePoint < 0x20) {
            return unframeable(u"%1 は制御文字です。コマンドに制御文字は入れられません。"_s.arg(
                describe(codePoint, position)));
        }
        if (codePoint < 0x80) {
            store(quint8(codePoint));
            continue;
        }
        // QString::fromUcs4 would drop a byte order mark; QChar::fromUcs4 keeps every character.
        const QByteArray bytes = encoder.encode(QStringView(QChar::fromUcs4(codePoint)));
        if (encoder.hasError() || bytes.isEmpty()) {
            return unframeable(
                u"%1 はコード ページ 932 にない文字です。"_s.arg(describe(codePoint, position)));
        }
        if (bytes.size() != 1) {
            return unframeable(u"%1 は 2 バイト文字です。1 バイト文字だけが送れます。"_s.arg(
                describe(codePoint, position)));
        }
        store(quint8(bytes[0]));
    }

    const int delimiterLength = m_txDelimiter.second != 0 ? 2 : 1;
    if (length + delimiterLength > txBufferSize) {
        return unframeable(u"コマンドが %1 文字あり、デリミタと合わせて送信バッファの %2 バイトを"
                           u"超えます。"_s.arg(length)
                               .arg(txBufferSize));
    }
    m_txBuffer[length] = m_txDelimiter.first;
    if (delimiterLength == 2)
        m_txBuffer[length + 1] = m_txDelimiter.second;
    return SendFrame(comm, int(length) + delimiterLength);
}

std::optional<SendRefusal> TxRx::SendFrame(CommControl &comm, int length) {
    const QByteArray frame(reinterpret_cast<const char *>(m_txBuffer.data()), length);
    CommControl::FrameStart start = CommControl::FrameStart::Later;
    if (const CommError error = comm.output(frame, start)) {
        const auto reason =
            comm.portOpen() ? SendRefusal::Reason::QueueFull : SendRefusal::Reason::PortFailed;
        return SendRefusal{reason, *error};
    }
    if (start == CommControl::FrameStart::Now)
        FrameStarted(frame);
    return std::nullopt;
}

void TxRx::FrameStarted(const QByteArray &frame) {
    ASCII::AppendText(m_monitor, u"S: ");
    for (const char byte : frame)
        ASCII::AppendByte(m_monitor, quint8(byte));
    ASCII::AppendText(m_monitor, lineBreak);
}

void TxRx::ReceivePending(CommControl &comm) {
    // The waiting bytes come in one read, not one at a time: the same bytes in the same order.
    comm.setInputLen(0);
    while (comm.inBufferCount() != 0) {
        const QByteArray bytes = comm.input();
        // A control that counts bytes it cannot deliver (a port lost under the loop) ends it.
        if (bytes.isEmpty())
            break;
        ShowReceived(bytes);
    }
}

void TxRx::ShowReceived(QByteArrayView bytes) {
    ASCII::Batch batch(m_monitor, bytes.size());
    while (!bytes.isEmpty())
        bytes = bytes.sliced(ShowReceivedLine(batch, bytes));
}

void TxRx::ShowReceivedByte(quint8 byte) {
    ASCII::Calls calls(m_monitor);
    const char run = char(byte);
    ShowReceivedLine(calls, QByteArrayView(&run, 1));
}

template <typename Monitor>
qsizetype TxRx::ShowReceivedLine(Monitor &monitor, QByteArrayView bytes) {
    static constexpr QStringView receivedPrefix = u"R: ";
    if (!m_rxLineOpen) {
        monitor.AppendText(receivedPrefix);
        m_rxLineOpen = true;
    }
    const quint8 endByte = m_rxDelimiter.endByte();
    const qsizetype shown = monitor.AppendBytesThrough(bytes, endByte);
    if (quint8(bytes[shown - 1]) == endByte) {
        monitor.AppendText(lineBreak);
        m_rxLineOpen = false;
        monitor.receivedLineEnded();
    }
    return shown;
}
