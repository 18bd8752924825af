#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <stop_token>

#include <sys/stat.h>
#include <sys/types.h>

// The user on whose behalf a device is looked at: the user id and every group the kernel checks
// a device's mode against (the primary group among them).
struct PortUser {
    uid_t uid = 0;
    QList<gid_t> groups;
    // For this process the kernel itself answers whether it may use a device, ACLs included; any
    // other user is judged by the device's mode bits.
    bool isThisProcess = false;

    static PortUser thisProcess();
};

// A program that has the device open or holds its lock file.
struct PortHolder {
    qint64 pid = 0;
    QString name;
};

// What stands at a device's lock path, in the one folder that the opening honours.
struct PortLock {
    enum class Verdict {
        // Nothing, or nothing left: the opening may take the lock.
        Free,
        // A lock whose program has ended; it holds nothing, but it must go before the opening.
        Stale,
        // A running program holds the device by this lock.
        Held,
        // Something that is no lock file, or a lock that names no program: the opening would wait
        // on it or cannot judge it, so it does not go on.
        Blocking,
    };

    // What was found at the path, the facts a verdict rests on.
    enum class Finding {
        // Nothing stands there.
        Nothing,
        // The path could not be looked at (`error`).
        Unreadable,
        // Something other than a plain file (`mode`, and `linkTarget` for a link).
        NotAFile,
        // A file larger than any lock (`size`).
        TooLarge,
        // A plain file that would not open (`error`).
        CannotOpen,
        // A plain file when looked at, something else when opened.
        SwappedForNotAFile,
        // A file that holds no pid (`size`).
        NoPid,
        // This program has the device open and holds the lock.
        ThisProgram,
        // This program's pid, but this program does not have the device open: left by an earlier
        // run under the same pid.
        ThisPidNotOpen,
        // The program of the pid has ended.
        Ended,
        // The pid now runs `program`, not `namedProgram` that the lock names.
        OtherProgram,
        // `program` runs under the pid.
        Running,
    };

    Verdict verdict = Verdict::Free;
    Finding finding = Finding::Nothing;
    QString path;
    uid_t owner = 0;
    QString ownerName;
    // Whether the user looking is the owner, who may remove the file without sudo.
    bool ownedByUser = false;
    mode_t mode = 0;
    QString linkTarget;
    qint64 size = 0;
    int error = 0;
    // The program a held lock names, and the one the lock file names where they differ.
    qint64 pid = 0;
    QString program;
    QString namedProgram;
    // The owner of a running program whose lock another user owns; empty when they agree.
    QString processOwnerName;
    // A stale lock that the opening removed, or why it could not (the system's error number).
    bool removed = false;
    int removeError = 0;

    bool blocks() const { return verdict != Verdict::Free; }
};

// What the system shows about one device without opening it.
struct PortState {
    QString path;
    bool exists = false;
    bool permitted = false;
    // The group that owns the device, by name where it has one, and whether its members may
    // read and write the device.
    QString group;
    bool groupMayUse = false;
    // The group database lists the user in that group, but this login session started before.
    bool joinedSinceLogin = false;
    QString owner;
    mode_t mode = 0;
    PortLock lock;
    // A pseudo-terminal's slave: its number is reused by every devpts instance, and the exclusive
    // flag of a program that was killed outlives it there while the far end stays open.
    bool pseudoTerminal = false;
    // The programs that have this very device open, once the open files under /proc were looked
    // at: this process among them when it has.
    bool holdersKnown = false;
    QList<PortHolder> holders;
    // Some programs' open files could not be looked at (they belong to other users).
    bool someHidden = false;
};

// Finds out, without opening a device, whether a user may use it and which programs hold it:
// from the device's owner and mode, the lock file that serial programs leave in the lock folder,
// and the open files under /proc. The user, the /proc root and the candidate lock folders can be
// given, so that a test sees a situation it could not make as itself.
//
// inspect() reads a handful of small files and answers at once; findHolders() reads every
// process's open files, which takes seconds on a busy machine, and is meant for a thread of its
// own (HolderSearch).
class PortAccess {
public:
    PortAccess();
    PortAccess(PortUser user, QString procRoot, QStringList lockDirs);

    // The folders in which serial programs look for lock files: QSerialPort's, in its order, then
    // those other serial programs use and the temporary folder.
    static QStringList systemLockDirs();

    // The device, its permissions and its lock file.
    PortState inspect(const QString &path) const;
    QList<PortState> inspect(const QStringList &paths) const;
    // Adds the programs that have the devices open. One look at /proc serves every device; a
    // stop request ends it early, with the holders not known.
    void findHolders(QList<PortState> &states, std::stop_token stop = {}) const;

    // The lock file that an opening of the device takes: in the first folder that holds it or may
    // take it, under the name that minicom and QSerialPort give it. Empty when no folder is usable.
    QString lockPath(const QString &devicePath) const;
    // What stands at the lock path `path` of the device at `devicePath`: only a plain file is
    // opened there, without following a link or waiting, and at most 4 KB of it are read.
    PortLock judgeLockFile(const QString &path, const QString &devicePath) const;
    // Removes a stale lock where this user may; otherwise says why not (removeError).
    PortLock clearStale(PortLock lock) const;

private:
    QString lockFolder(const QString &name) const;
    PortLock inspectLock(const QString &devicePath) const;
    QString holderName(qint64 pid) const;
    void findOpenFiles(QList<PortState> &states, const QList<struct stat> &devices,
                       std::stop_token stop) const;

    PortUser m_user;
    QString m_procRoot;
    QStringList m_lockDirs;
};
