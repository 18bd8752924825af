#pragma once

#include <QList>
#include <QString>
#include <QStringList>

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
    QList<PortHolder> holders;
    // Some programs' open files could not be looked at (they belong to other users).
    bool someHidden = false;
};

// Finds out, without opening a device, whether a user may use it and which programs hold it:
// from the device's owner and mode, the open files under /proc and the lock files that serial
// programs leave in the lock directories. The user, the /proc root and the lock directories can
// be given, so that a test sees a situation it could not make as itself.
class PortAccess {
public:
    PortAccess();
    PortAccess(PortUser user, QString procRoot, QStringList lockDirs);

    // Where QSerialPort and the usual serial programs put their lock files.
    static QStringList systemLockDirs();

    PortState inspect(const QString &path) const;
    // One look at /proc serves every device.
    QList<PortState> inspect(const QStringList &paths) const;

private:
    QString holderName(qint64 pid) const;
    void findOpenFiles(QList<PortState> &states, const QList<dev_t> &devices) const;
    void findLockFiles(QList<PortState> &states) const;

    PortUser m_user;
    QString m_procRoot;
    QStringList m_lockDirs;
};

// Why the opening of a device was refused, as the operator can act on it: the device is gone,
// the user may not use it, or other programs hold it. `deniedOrBusy` tells that the system
// refused for want of permission or because the device is in use; it then says so even when
// the holder cannot be seen. Empty when the system shows no reason.
QString refusalCause(const PortState &state, bool deniedOrBusy);

// What the port list's tool tip adds about the device: whether this user may use it, and who
// holds it.
QStringList accessLines(const PortState &state);
