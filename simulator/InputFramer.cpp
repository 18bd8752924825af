/*
 * Gathers bytes in m_pending across calls and hands out a message at each delimiter; m_overflowing
 * makes the rest of an overlong message be skipped.
 */
#include "simulator/InputFramer.h"

#include <utility>

namespace {

bool isDelimiter(char c) {
    return c == '\r' || c == '\n' || c == '\x04';
}

} // namespace

QByteArrayList InputFramer::feed(QByteArrayView bytes) {
    QByteArrayList messages;
    for (const char c : bytes) {
        if (isDelimiter(c)) {
            if (!m_overflowing && !m_pending.isEmpty())
                messages.append(m_pending);
            m_pending.clear();
            m_overflowing = false;
        } else if (m_overflowing) {
            continue;
        } else if (m_pending.size() >= m_limit) {
            // With a limit of 4096, the 4097th undelimited byte lands here and is dropped with
            // those held.
            m_pending.clear();
            m_overflowing = true;
            ++m_overruns;
        } else {
            m_pending.append(c);
        }
    }
    return messages;
}

int InputFramer::takeOverruns() {
    return std::exchange(m_overruns, 0);
}

void InputFramer::restart() {
    m_pending.clear();
    m_overflowing = false;
}
