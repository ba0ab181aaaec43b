// SPDX-License-Identifier: MIT
#include "lock_file.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <optional>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <signal.h>
#include <sys/stat.h>
#endif

namespace serial {

QStringList systemLockFolders() {
    return {QStringLiteral("/var/lock"),         QStringLiteral("/etc/locks"),
            QStringLiteral("/var/spool/locks"),  QStringLiteral("/var/spool/uucp"),
            QStringLiteral("/var/lock/lockdev"), QStringLiteral("/run/lock")};
}

QString lockFileName(const QString& devicePath) {
    QString name = devicePath.startsWith(u"/dev/") ? devicePath.mid(5) : devicePath;
    name.replace(u'/', u'_');
    return QStringLiteral("LCK..") + name;
}

bool processRuns(qint64 pid) {
#ifdef Q_OS_UNIX
    // EPERM: the process exists but belongs to another user.
    return pid > 0 && (::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM);
#else
    Q_UNUSED(pid);
    return false;
#endif
}

#ifdef Q_OS_UNIX
namespace {

// Both the lock files of QSerialPort ("pid\napp\nhost\n") and the classic ones of other serial
// programs (the pid alone, padded with blanks) begin with the process id on the first line.
std::optional<qint64> ownerOf(const QString& path, bool* readable) {
    QFile file(path);
    *readable = file.open(QIODevice::ReadOnly);
    if (!*readable)
        return std::nullopt;
    bool ok = false;
    const qint64 pid = file.readLine(64).trimmed().toLongLong(&ok);
    if (!ok || pid <= 0)
        return std::nullopt;
    return pid;
}

// A stale lock is removed by the open, which needs the folder writable and, in a folder with
// the sticky bit (as /run/lock has), the file or the folder to be the user's own.
bool removable(const QString& file, const QString& folder, unsigned userId) {
    if (userId == 0)
        return true;
    struct stat fileStatus {};
    struct stat folderStatus {};
    if (::lstat(QFile::encodeName(file).constData(), &fileStatus) != 0 ||
        ::stat(QFile::encodeName(folder).constData(), &folderStatus) != 0)
        return false;
    if (!QFileInfo(folder).isWritable())
        return false;
    if (!(folderStatus.st_mode & S_ISVTX))
        return true;
    return fileStatus.st_uid == userId || folderStatus.st_uid == userId;
}

} // namespace
#endif

LockCheck checkLock(const QString& devicePath, const QStringList& folders, unsigned userId) {
#ifdef Q_OS_UNIX
    const QString name = lockFileName(devicePath);
    for (const QString& folder : folders) {
        const QFileInfo info(folder);
        if (!info.isReadable())
            continue;
        const QString path = QDir(folder).filePath(name);
        // A link that leads nowhere is no lock: anyone could plant one in a shared folder.
        if (!QFileInfo::exists(path) && !QFileInfo(path).isSymLink()) {
            if (info.isWritable())
                return {LockCheck::Free, 0, path};
            continue;
        }
        // A link that leads nowhere: removed where it may be, else passed by, with no lock file
        // written; the device's own lock still keeps every panel out.
        if (!QFileInfo::exists(path))
            return {LockCheck::Free, 0, removable(path, folder, userId) ? path : QString()};
        bool readable = false;
        const auto owner = ownerOf(path, &readable);
        if (owner && processRuns(*owner))
            return {LockCheck::HeldByProcess, *owner, path};
        if (readable && !owner &&
            QFileInfo(path).lastModified().msecsTo(QDateTime::currentDateTime()) < 1000)
            return {LockCheck::BeingWritten, 0, path};
        if (!readable || !removable(path, folder, userId))
            return {LockCheck::LeftByAnotherUser, owner.value_or(0), path};
        return {LockCheck::Free, 0, path};
    }
    return {LockCheck::NoWritableFolder, 0, folders.value(0)};
#else
    Q_UNUSED(devicePath);
    Q_UNUSED(folders);
    Q_UNUSED(userId);
    return {};
#endif
}

qint64 processHolding(const QString& devicePath) {
#ifdef Q_OS_LINUX
    const QDir proc(QStringLiteral("/proc"));
    for (const QString& pid : proc.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool numeric = false;
        const qint64 id = pid.toLongLong(&numeric);
        if (!numeric)
            continue;
        const QDir descriptors(proc.filePath(pid + QStringLiteral("/fd")));
        for (const QString& fd : descriptors.entryList(QDir::System | QDir::NoDotAndDotDot))
            if (QFile::symLinkTarget(descriptors.filePath(fd)) == devicePath)
                return id;
    }
#else
    Q_UNUSED(devicePath);
#endif
    return 0;
}

} // namespace serial
