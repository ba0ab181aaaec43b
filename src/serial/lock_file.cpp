// SPDX-License-Identifier: MIT
#include "lock_file.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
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

#ifdef Q_OS_UNIX
namespace {

struct LockContent {
    bool readable = false;
    qint64 owner = 0; // 0: no process id in it
};

// Both the lock files of QSerialPort ("pid\napp\nhost\n") and the classic ones of other serial
// programs (the pid alone, padded with blanks) begin with the process id on the first line. The
// file is read as the plain file that was looked at, never through a link and never a FIFO that
// would keep the open waiting for a writer.
LockContent readLock(const QString& path, const struct stat& entry) {
    LockContent content;
    const int file = ::open(QFile::encodeName(path).constData(),
                            O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (file < 0)
        return content;
    struct stat opened {};
    char text[64] = {};
    ssize_t length = -1;
    if (::fstat(file, &opened) == 0 && opened.st_dev == entry.st_dev &&
        opened.st_ino == entry.st_ino)
        length = ::read(file, text, sizeof text - 1);
    ::close(file);
    if (length < 0)
        return content;
    content.readable = true;
    bool ok = false;
    const qint64 pid = QByteArray(text, int(length)).split('\n').first().trimmed().toLongLong(&ok);
    if (ok && pid > 0)
        content.owner = pid;
    return content;
}

// A lock file is believed only as far as the system confirms it: anyone may write one naming
// any process in a shared lock folder. Where the process's files are hidden from this user, a
// file that the process's own user wrote is as far as can be seen.
bool lockIsLive(qint64 owner, const QString& devicePath, const struct stat& entry) {
    if (!processRuns(owner))
        return false;
    if (flockHolder(devicePath) == owner)
        return true;
    if (const std::optional<bool> open = processHasOpen(owner, devicePath))
        return *open;
#ifdef Q_OS_LINUX
    return processUserIds(owner).contains(unsigned(entry.st_uid));
#else
    // No way to look at another process's files: a running process is all there is to go by.
    Q_UNUSED(entry);
    return true;
#endif
}

// A stale lock is removed by the open, which needs the folder writable and, in a folder with
// the sticky bit (as /run/lock has), the file or the folder to be the user's own.
bool removable(const struct stat& entry, const QString& folder, unsigned userId) {
    if (userId == 0)
        return true;
    struct stat folderStatus {};
    if (::stat(QFile::encodeName(folder).constData(), &folderStatus) != 0)
        return false;
    if (!QFileInfo(folder).isWritable())
        return false;
    if (!(folderStatus.st_mode & S_ISVTX))
        return true;
    return entry.st_uid == userId || folderStatus.st_uid == userId;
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
        struct stat entry {};
        if (::lstat(QFile::encodeName(path).constData(), &entry) != 0) {
            if (errno == ENOENT && info.isWritable())
                return {LockCheck::Free, 0, path};
            continue;
        }
        // A link, a FIFO, a folder in the lock file's place is no lock, whatever it leads to:
        // removed as itself where it may be, else passed by, with no lock file written; the
        // device's own lock still keeps every panel out.
        if (!S_ISREG(entry.st_mode))
            return {LockCheck::Free, 0, removable(entry, folder, userId) ? path : QString()};
        const LockContent content = readLock(path, entry);
        if (content.owner > 0 && lockIsLive(content.owner, devicePath, entry))
            return {LockCheck::HeldByProcess, content.owner, path};
        if (content.readable && content.owner == 0 &&
            QFileInfo(path).lastModified().msecsTo(QDateTime::currentDateTime()) < 1000)
            return {LockCheck::BeingWritten, 0, path};
        // One that cannot be read may be another program's: kept. A stale one is no lock, even
        // where another user left it out of reach: passed by, with no lock file written.
        if (!content.readable)
            return {LockCheck::LeftByAnotherUser, content.owner, path};
        return {LockCheck::Free, 0, removable(entry, folder, userId) ? path : QString()};
    }
    return {LockCheck::NoWritableFolder, 0, folders.value(0)};
#else
    Q_UNUSED(devicePath);
    Q_UNUSED(folders);
    Q_UNUSED(userId);
    return {};
#endif
}

} // namespace serial
