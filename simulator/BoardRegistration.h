#pragma once

#include <QString>

// The board's entry in the user's folder of simulated boards, which MarvexSampleProgram reads:
// written when the board starts, removed when it ends.
class BoardRegistration {
public:
    BoardRegistration() = default;
    ~BoardRegistration();
    BoardRegistration(const BoardRegistration &) = delete;
    BoardRegistration &operator=(const BoardRegistration &) = delete;

    // Makes the folder (0700) if it is missing and writes the entry for this process; false with
    // the reason in error, also when the folder is not the user's alone.
    bool add(const QString &folder, const QString &slavePath, QString &error);

private:
    void remove();

    QString m_entry;
};
