/*
 * Bytes join at the end and leave at a read offset, which append and a full drain reset.
 */
#include "serial/ReceiveBuffer.h"

void ReceiveBuffer::append(const QByteArray &bytes) {
    if (m_readPos > 0) {
        m_bytes.remove(0, m_readPos);
        m_readPos = 0;
    }
    m_bytes.append(bytes);
}

QByteArray ReceiveBuffer::take(int length) {
    // With 5 waiting, a length of 8 takes 5.
    const qsizetype taken = length > 0 ? std::min<qsizetype>(length, waiting()) : waiting();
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
