// SPDX-License-Identifier: MIT
// Who has a device open and who holds its flock, as far as the system tells this user: on Linux
// from /proc, where every user may read the list of locks (/proc/locks) but only root and the
// process's own user its open files (/proc/PID/fd).
#include "lock_file.h"

#include <QByteArray>
#include <QFile>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <signal.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#endif
#ifdef Q_OS_LINUX
#include <climits>
#include <dirent.h>
#include <unistd.h>
#endif

namespace serial {

bool processRuns(qint64 pid) {
#ifdef Q_OS_UNIX
    // EPERM: the process exists but belongs to another user.
    return pid > 0 && (::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM);
#else
    Q_UNUSED(pid);
    return false;
#endif
}

#ifdef Q_OS_LINUX
namespace {

// The same device whatever node names it: a character device by its number, anything else by
// its inode.
bool sameDevice(const struct stat& a, const struct stat& b) {
    if (S_ISCHR(a.st_mode) || S_ISCHR(b.st_mode))
        return S_ISCHR(a.st_mode) && S_ISCHR(b.st_mode) && a.st_rdev == b.st_rdev;
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// "1: FLOCK  ADVISORY  WRITE 4242 00:1e:3 0 EOF": the kind, the locker and the file, its
// filesystem's device in hexadecimal. Requests still waiting ("1: -> FLOCK ...") hold nothing.
qint64 flockHolderIn(const QByteArray& line, const struct stat& device) {
    const QList<QByteArray> fields = line.simplified().split(' ');
    if (fields.size() < 6 || fields.at(1) != "FLOCK")
        return 0;
    const QList<QByteArray> file = fields.at(5).split(':');
    if (file.size() != 3)
        return 0;
    bool ok[4] = {};
    const qint64 pid = fields.at(4).toLongLong(&ok[0]);
    const unsigned major = file.at(0).toUInt(&ok[1], 16);
    const unsigned minor = file.at(1).toUInt(&ok[2], 16);
    const qulonglong inode = file.at(2).toULongLong(&ok[3]);
    if (!ok[0] || !ok[1] || !ok[2] || !ok[3] || pid <= 0)
        return 0;
    if (::makedev(major, minor) != device.st_dev || inode != device.st_ino)
        return 0;
    return pid;
}

} // namespace
#endif

std::optional<bool> processHasOpen(qint64 pid, const QString& devicePath) {
#ifdef Q_OS_LINUX
    const QByteArray devicePathBytes = QFile::encodeName(devicePath);
    struct stat device {};
    if (::stat(devicePathBytes.constData(), &device) != 0)
        return false;
    const QByteArray folder = "/proc/" + QByteArray::number(pid) + "/fd";
    DIR* descriptors = ::opendir(folder.constData());
    if (descriptors == nullptr)
        return errno == ENOENT ? std::optional<bool>(false) : std::nullopt;
    bool open = false;
    while (const dirent* entry = ::readdir(descriptors)) {
        if (entry->d_name[0] == '.')
            continue;
        // Only the device's own path and what lies under /dev are looked at any closer: a file
        // on a network share that stopped answering would keep a stat waiting.
        const QByteArray descriptor = folder + '/' + entry->d_name;
        char target[PATH_MAX];
        const ssize_t length = ::readlink(descriptor.constData(), target, sizeof target);
        if (length <= 0)
            continue;
        const QByteArrayView targetPath(target, length);
        if (targetPath == devicePathBytes) {
            open = true;
            break;
        }
        if (!targetPath.startsWith("/dev/"))
            continue;
        struct stat file {};
        if (::stat(descriptor.constData(), &file) == 0 && sameDevice(file, device)) {
            open = true;
            break;
        }
    }
    ::closedir(descriptors);
    return open;
#else
    Q_UNUSED(pid);
    Q_UNUSED(devicePath);
    return std::nullopt;
#endif
}

QList<unsigned> processUserIds(qint64 pid) {
    QList<unsigned> ids;
#ifdef Q_OS_LINUX
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly | QIODevice::Text))
        return ids;
    for (QByteArray line = status.readLine(); !line.isEmpty(); line = status.readLine()) {
        if (!line.startsWith("Uid:"))
            continue;
        for (const QByteArray& field : line.mid(4).simplified().split(' ')) {
            bool ok = false;
            const unsigned id = field.toUInt(&ok);
            if (ok)
                ids << id;
        }
        break;
    }
#else
    Q_UNUSED(pid);
#endif
    return ids;
}

qint64 flockHolder(const QString& devicePath) {
#ifdef Q_OS_LINUX
    struct stat device {};
    if (::stat(QFile::encodeName(devicePath).constData(), &device) != 0)
        return 0;
    QFile locks(QStringLiteral("/proc/locks"));
    if (!locks.open(QIODevice::ReadOnly | QIODevice::Text))
        return 0;
    // A file of the proc filesystem tells no size: read it line by line to its end.
    for (QByteArray line = locks.readLine(); !line.isEmpty(); line = locks.readLine())
        if (const qint64 pid = flockHolderIn(line, device); pid > 0)
            return processRuns(pid) ? pid : 0;
#else
    Q_UNUSED(devicePath);
#endif
    return 0;
}

} // namespace serial
