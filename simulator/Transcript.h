#pragma once

#include <QByteArray>
#include <QString>

// What the board received and answered, a line each with its time, for the log file that the
// user names and for standard error. Bytes are written as MarvexSampleProgram's monitor shows
// them: control bytes and bytes above 127 as two hexadecimal digits in angle brackets.
class Transcript {
public:
    Transcript() = default;
    ~Transcript();
    Transcript(const Transcript &) = delete;
    Transcript &operator=(const Transcript &) = delete;

    // Appends to the file, made if missing; false with the reason in error when it cannot be
    // written or is no plain file (a link, a pipe, a device).
    bool openLog(const QString &path, QString &error);
    void setVerbose(bool verbose) { m_verbose = verbose; }
    bool isKept() const { return m_log >= 0 || m_verbose; }
    // False once a write to the log failed; that is told on standard error once.
    bool logWritten() const { return !m_logFailed; }

    void received(const QByteArray &message);
    void answered(const QByteArray &answer);
    // Something that happened on the line, in words.
    void note(const QByteArray &text);

    // The bytes as the monitor shows them.
    static QByteArray shown(const QByteArray &bytes);

private:
    void write(char direction, const QByteArray &text);

    int m_log = -1;
    QString m_logPath;
    bool m_verbose = false;
    bool m_logFailed = false;
};
