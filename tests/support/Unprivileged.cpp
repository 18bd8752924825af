#include "support/Unprivileged.h"

#include <QFile>

#include <cerrno>

#include <fcntl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace Qt::Literals::StringLiterals;

namespace {

constexpr uid_t nobody = 65534;
// The child's exit status when it could not become nobody; an opening's error numbers are lower.
constexpr int notNobody = 254;

// Runs `open` in a child that first gives up root for nobody, and returns its exit status.
template <typename Open> int asNobody(Open open) {
    const pid_t child = ::fork();
    if (child < 0)
        return notNobody;
    if (child == 0) {
        // Only system calls between fork and exit: the credentials of this one thread are all
        // there is to change.
        if (::syscall(SYS_setgroups, 0, nullptr) != 0 ||
            ::syscall(SYS_setresgid, nobody, nobody, nobody) != 0 ||
            ::syscall(SYS_setresuid, nobody, nobody, nobody) != 0 || ::geteuid() != nobody)
            ::_exit(notNobody);
        ::_exit(open());
    }
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : notNobody;
}

int tryOpen(const char *path) {
    const int fd = ::open(path, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return errno;
    ::close(fd);
    return 0;
}

} // namespace

QString Unprivileged::unavailable() {
    if (::geteuid() != 0)
        return {};
    if (asNobody([] { return 0; }) != 0)
        return u"this test runs as root, and root could not start a process as nobody"_s;
    return {};
}

int Unprivileged::openError(const QString &path) {
    const QByteArray native = QFile::encodeName(path);
    if (::geteuid() != 0)
        return tryOpen(native.constData());
    const int status = asNobody([&native] { return tryOpen(native.constData()); });
    return status == notNobody ? -1 : status;
}
