/*
 * Keeps arrived bytes behind a read offset: take() advances it, append() and clear() bring it back
 * to 0.
 */
#include "serial/ReceiveBuffer.h"

#include <utility>

void ReceiveBuffer::append(const QByteArray &bytes) {
    // The usual case, an empty buffer, keeps the piece the device read as it is.
    if (waiting() == 0) {
        m_bytes = bytes;
        m_readPos = 0;
        return;
    }
    if (m_readPos > 0) {
        m_bytes.remove(0, m_readPos);
        m_readPos = 0;
    }
    m_bytes.append(bytes);
}

QByteArray ReceiveBuffer::take(int length) {
    // A negative length also takes everything.
    const qsizetype taken = length > 0 ? std::min<qsizetype>(length, waiting()) : waiting();
    if (m_readPos == 0 && taken == m_bytes.size())
        return std::exchange(m_bytes, {});
    // With 10 bytes stored and offset 4, take(3) returns bytes 4 to 6 and moves the offset to 7.
    QByteArray bytes = m_bytes.mid(m_readPos, taken);
    m_readPos += taken;
    if (m_readPos == m_bytes.size())
        clear();
    return bytes;
}

void ReceiveBuffer::clear() {
    m_bytes.clear();
    m_readPos = 0;
}
