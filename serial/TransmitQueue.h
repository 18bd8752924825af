#pragma once

#include <QByteArray>

#include <deque>
#include <functional>

// The frames a serial control has taken and not yet handed to the line, in order. A frame is
// taken whole or not at all, and once its first byte is handed on, the rest follows before any
// byte of the next frame: the line never sees a frame cut or two frames mixed.
class TransmitQueue {
public:
    // Room for several frames of the largest command (303 bytes) and no more: what waits here
    // is about two seconds of a 9600-baud line, about as long as frames may start after a close.
    static constexpr qsizetype defaultCapacity = 2048;

    // Hands on up to `length` bytes and returns how many it took: 0 when the line takes nothing
    // now, -1 when the line failed. `startsFrame` tells that the bytes begin a new frame, so a
    // sink may hold a frame back whole rather than start it.
    using Sink = std::function<qint64(const char *data, qint64 length, bool startsFrame)>;
    // Hears of each frame whose first byte the sink took.
    using StartListener = std::function<void(const QByteArray &frame)>;

    enum class Progress {
        Drained, // nothing waits any more
        Waiting, // the line takes no more for now
        Failed,  // the sink reported a failure; what it did not take still waits
    };

    explicit TransmitQueue(qsizetype capacity = defaultCapacity)
        : m_capacity(capacity) {}

    qsizetype capacity() const { return m_capacity; }
    // Bytes waiting, counting only the part of the first frame that is not yet handed on.
    qsizetype bytes() const { return m_bytes; }
    qsizetype frames() const { return qsizetype(m_frames.size()); }
    bool isEmpty() const { return m_frames.empty(); }
    // The first frame is partly handed on: dropping it now would cut it.
    bool frontStarted() const { return m_frontOffset > 0; }
    // What is not handed on yet of a frame that is partly handed on; empty when none is.
    QByteArray startedRest() const;

    // Takes the frame if it fits beside what waits; otherwise takes nothing and returns false.
    bool push(const QByteArray &frame);
    // Hands on what the sink takes, frame after frame, until it takes no more.
    Progress writeTo(const Sink &sink, const StartListener &started = {});
    // Drops the frames of which nothing was handed on yet; returns how many.
    qsizetype dropUnstarted();
    void clear();

private:
    qsizetype m_capacity;
    std::deque<QByteArray> m_frames;
    qsizetype m_frontOffset = 0;
    qsizetype m_bytes = 0;
};
