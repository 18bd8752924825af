#pragma once

#include <QString>

#include <thread>

// Keeps a pipe at a lock path from holding an opening for good. QSerialPort reads the lock file
// it finds with a blocking open, and a pipe put there after the control looked at the path would
// make it wait for a writer that never comes. While the guard lives, a thread of its own watches
// the path and opens the writing end of a pipe found there with a reader waiting, then closes it:
// the reader reads nothing, takes the lock for a foreign one, and the opening fails instead.
class LockPipeGuard {
public:
    // Watches nothing for an empty path.
    explicit LockPipeGuard(const QString &path);
    ~LockPipeGuard();
    LockPipeGuard(const LockPipeGuard &) = delete;
    LockPipeGuard &operator=(const LockPipeGuard &) = delete;

private:
    std::jthread m_thread;
};
