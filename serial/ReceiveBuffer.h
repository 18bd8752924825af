#pragma once

#include <QByteArray>

#include <algorithm>

// A serial control's receive buffer: the bytes that arrived and were not yet taken. Taking is
// cheap however small the pieces: the taken part is dropped only when more bytes arrive.
class ReceiveBuffer {
public:
    // The largest count InBufferCount reports; it is a 16-bit counter.
    static constexpr int maxCount = 32767;

    void append(const QByteArray &bytes);
    // Takes up to `length` waiting bytes, or all of them for 0.
    QByteArray take(int length);
    void clear();

    qsizetype waiting() const { return m_bytes.size() - m_readPos; }
    int count() const { return int(std::min<qsizetype>(waiting(), maxCount)); }

private:
    QByteArray m_bytes;
    qsizetype m_readPos = 0;
};
