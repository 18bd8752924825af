#pragma once

#include <QByteArray>
#include <QByteArrayList>
#include <QByteArrayView>

// Cuts what the line brings into messages at any of the program's send delimiters: CR LF, LF,
// CR or EOT. CR LF needs no state of its own: the CR ends the message and the LF ends an empty
// one, which is dropped, so a delimiter split across two reads ends the message once.
//
// The input buffer is bounded: a message longer than it is dropped up to its delimiter and
// counted as an overrun, so that no amount of input makes the board hold more.
class InputFramer {
public:
    static constexpr qsizetype defaultLimit = 4096;

    explicit InputFramer(qsizetype limit = defaultLimit)
        : m_limit(limit) {}

    // The messages that the bytes complete, in order, without their delimiters.
    QByteArrayList feed(QByteArrayView bytes);
    // Overruns since the last call.
    int takeOverruns();
    // The far end closed the line: what it left unended is no message, and the next session's
    // first command is not joined to it or dropped with it.
    void restart();

private:
    qsizetype m_limit = defaultLimit;
    QByteArray m_pending;
    bool m_overflowing = false;
    int m_overruns = 0;
};
