/*
 * Keeps whole frames in order and feeds them to a sink that may take only part of one. The offset
 * into the first frame and the count of waiting bytes move together with each take, so a later
 * writeTo() resumes exactly where the last one stopped.
 */
#include "serial/TransmitQueue.h"

bool TransmitQueue::push(const QByteArray &frame) {
    // A queued empty frame would offer the sink 0 bytes, and its answer of 0 would read as a full
    // line.
    if (frame.isEmpty())
        return true;
    if (m_bytes + frame.size() > m_capacity)
        return false;
    m_frames.push_back(frame);
    m_bytes += frame.size();
    return true;
}

TransmitQueue::Progress TransmitQueue::writeTo(const Sink &sink, const StartListener &started) {
    while (!m_frames.empty()) {
        // This reference must stay valid through both callbacks, so neither may remove frames from
        // the queue.
        const QByteArray &front = m_frames.front();
        const qint64 rest = front.size() - m_frontOffset;
        const bool starts = m_frontOffset == 0;
        const qint64 taken = sink(front.constData() + m_frontOffset, rest, starts);
        if (taken < 0)
            return Progress::Failed;
        if (taken == 0)
            return Progress::Waiting;
        if (starts && started)
            started(front);
        m_bytes -= taken;
        // After 4 of 10 bytes, the next round offers the other 6 with `starts` false.
        if (taken < rest) {
            m_frontOffset += taken;
            continue;
        }
        m_frames.pop_front();
        m_frontOffset = 0;
    }
    return Progress::Drained;
}

QByteArray TransmitQueue::startedRest() const {
    if (!frontStarted())
        return {};
    return m_frames.front().sliced(m_frontOffset);
}

qsizetype TransmitQueue::dropUnstarted() {
    const qsizetype keep = frontStarted() ? 1 : 0;
    const qsizetype dropped = frames() - keep;
    // Dropping from the back leaves a started first frame and its offset untouched.
    while (frames() > keep) {
        m_bytes -= m_frames.back().size();
        m_frames.pop_back();
    }
    return dropped;
}

void TransmitQueue::clear() {
    m_frames.clear();
    m_frontOffset = 0;
    m_bytes = 0;
}
