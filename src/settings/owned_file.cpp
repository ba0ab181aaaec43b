// SPDX-License-Identifier: MIT
#include "owned_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <cerrno>
#include <vector>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace settings {

// Writes files on Unix only where the effective user owns what is already there. Both
// openForAppending and replaceWhole start from destinationOf, which follows links to the real
// target, and they test its refusal before its kind. They ask newFileRefusal about the folder when
// a file has to be made there, then look at the target again after opening it or just before the
// rename. Descriptor carries the open file through these steps and closes it on every early
// return.
Descriptor::~Descriptor() {
    close();
}

Descriptor& Descriptor::operator=(Descriptor&& other) noexcept {
    // Without this test a self-move would close the descriptor before release() could hand it
    // over.
    if (this != &other) {
        close();
        fd_ = other.release();
    }
    return *this;
}

// Gives the descriptor up without closing it. The -1 left behind makes the destructor and a later
// close() do nothing.
int Descriptor::release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
}

void Descriptor::close() {
#ifdef Q_OS_UNIX
    if (fd_ >= 0)
        ::close(fd_);
#endif
    fd_ = -1;
}

#ifdef Q_OS_UNIX

unsigned currentUser() {
    return ::geteuid();
}

QString userName(unsigned uid) {
    const auto account = reasons::accountOf(uid);
    // An id with no account, or an account with an empty name, is shown by its number.
    if (account && !account->name.isEmpty())
        return QStringLiteral("пользователь %1").arg(account->name);
    return QStringLiteral("пользователь с uid %1").arg(uid);
}

namespace {

QByteArray encoded(const QString& path) {
    return QFile::encodeName(path);
}

// Only the user's own files are written, whatever the folder lets the user do.
bool ownedByUser(uid_t owner) {
    return owner == ::geteuid();
}

// A folder of the user or of the system takes new files of the user: in a world-writable folder
// of the system (/tmp) the new file still is the user's own.
bool folderTakesNewFiles(uid_t owner) {
    return owner == ::geteuid() || owner == 0;
}

QString linkText(const QString& link) {
    std::vector<char> buffer(4096);
    const ssize_t n = ::readlink(encoded(link).constData(), buffer.data(), buffer.size());
    // readlink cuts a long target silently, so a result that fills the buffer may be incomplete
    // and counts as unreadable. The longest target accepted is 4095 bytes. destinationOf turns the
    // empty text into a refusal.
    if (n <= 0 || static_cast<std::size_t>(n) >= buffer.size())
        return {};
    return QFile::decodeName(QByteArray(buffer.data(), n));
}

QString writeFailure(int error) {
    if (error == EACCES || error == EPERM)
        return QStringLiteral("нет прав на запись");
    return reasons::fromErrno(error);
}

} // namespace

// One write may take only part of the bytes: if the first of 10 takes 4, the next starts at offset
// 4 with 6 left. An empty array gives 0 without any write.
int writeAll(int fd, const QByteArray& bytes) {
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n =
            ::write(fd, bytes.constData() + done, static_cast<size_t>(bytes.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return errno;
        // A write of zero bytes sets no errno and would keep the loop running forever, so it is
        // reported as an I/O error.
        if (n == 0)
            return EIO;
        done += n;
    }
    return 0;
}

namespace {

// The dot and six letters or digits are the pattern by which removeLeftovers in settings.cpp finds
// abandoned files, so both must change together. Keeping the destination's folder lets the final
// rename stay within one directory.
QString temporaryName(const QString& destination) {
    static constexpr char letters[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    QString name = destination + u'.';
    for (int i = 0; i < 6; ++i)
        name += QChar::fromLatin1(letters[QRandomGenerator::global()->bounded(62)]);
    return name;
}

} // namespace

Destination destinationOf(const QString& path) {
    QString current = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    // The bound ends a circle of links, such as a to b and back to a, with the ELOOP text.
    for (int depth = 0; depth < 40; ++depth) {
        struct stat status {};
        if (::lstat(encoded(current).constData(), &status) != 0) {
            const int error = errno;
            // A link to nothing ends here too: the path is then the link's target, and that is
            // where the new file is made.
            if (error == ENOENT)
                return {current, reasons::FileKind::Missing, {}};
            // The kind is Missing here as well, so only the refusal tells this failure from a file
            // that may be created.
            return {current, reasons::FileKind::Missing, reasons::fromErrno(error)};
        }
        if (!S_ISLNK(status.st_mode)) {
            const reasons::FileKind kind = reasons::fileKindOf(status.st_mode);
            if (kind == reasons::FileKind::Regular && !ownedByUser(status.st_uid))
                return {current, kind,
                        QStringLiteral("файл %1 принадлежит другому пользователю (%2) и "
                                       "оставлен как есть")
                            .arg(current, userName(status.st_uid))};
            return {current, kind, {}};
        }
        if (!ownedByUser(status.st_uid))
            return {current, reasons::FileKind::Other,
                    QStringLiteral("%1 — ссылка другого пользователя (%2); по ней ничего не "
                                   "записывается")
                        .arg(current, userName(status.st_uid))};
        const QString text = linkText(current);
        if (text.isEmpty())
            return {current, reasons::FileKind::Other,
                    QStringLiteral("ссылка %1 не читается").arg(current)};
        // A relative target counts from the link's own folder: /home/a/config.inf pointing to
        // ../b/x gives /home/b/x.
        current = QDir::cleanPath(
            QDir::isAbsolutePath(text) ? text : QFileInfo(current).absoluteDir().filePath(text));
    }
    return {current, reasons::FileKind::Other, reasons::fromErrno(ELOOP)};
}

// stat follows links, so the owner judged is that of the folder really reached. The folder must
// exist already; a missing one gives the ENOENT text.
std::optional<QString> newFileRefusal(const QString& folder) {
    struct stat status {};
    if (::stat(encoded(folder).constData(), &status) != 0)
        return reasons::fromErrno(errno);
    if (!folderTakesNewFiles(status.st_uid))
        return QStringLiteral("папка %1 принадлежит другому пользователю (%2); в ней ничего не "
                              "создаётся")
            .arg(folder, userName(status.st_uid));
    return std::nullopt;
}

std::optional<QString> makeFolders(const QString& folder) {
    const QString clean = QDir::cleanPath(QFileInfo(folder).absoluteFilePath());
    // The folders from the nearest one that exists down to the one asked for.
    QStringList missing;
    QString existing = clean;
    struct stat status {};
    while (::stat(encoded(existing).constData(), &status) != 0) {
        if (errno != ENOENT)
            return QStringLiteral("не удалось создать папку %1: %2")
                .arg(clean, reasons::fromErrno(errno));
        // Prepending puts the topmost folder first: with only /home/u present, /home/u/a/b gives
        // /home/u/a, then /home/u/a/b.
        missing.prepend(existing);
        const QString parent = QFileInfo(existing).path();
        if (parent == existing)
            break;
        existing = parent;
    }
    for (const QString& child : std::as_const(missing)) {
        // Asked inside the loop because each parent after the first exists only once the previous
        // pass has made it.
        if (const auto refusal = newFileRefusal(QFileInfo(child).path()))
            return QStringLiteral("папка %1 не создана: %2").arg(child, *refusal);
        // EEXIST is accepted, since another process may have made the folder after the search
        // above.
        if (::mkdir(encoded(child).constData(), 0777) != 0 && errno != EEXIST)
            return QStringLiteral("не удалось создать папку %1: %2")
                .arg(child, reasons::fromErrno(errno));
    }
    return std::nullopt;
}

AppendFile openForAppending(const QString& path) {
    const Destination destination = destinationOf(path);
    if (!destination.refusal.isEmpty())
        return {{}, destination.path, destination.refusal};
    using reasons::FileKind;
    if (destination.kind != FileKind::Missing && destination.kind != FileKind::Regular)
        return {{}, destination.path, reasons::notRegularFile(destination.kind)};
    // Only creation depends on the folder's owner; an existing file of the user is appended to
    // wherever it stands.
    if (destination.kind == FileKind::Missing) {
        if (const auto refusal = newFileRefusal(QFileInfo(destination.path).path()))
            return {{}, destination.path, *refusal};
    }
    // O_NONBLOCK: a FIFO put in its place since is not waited on; O_NOFOLLOW: nor is a link.
    Descriptor file(::open(
        encoded(destination.path).constData(),
        O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0666));
    if (!file.isOpen())
        return {{}, destination.path, writeFailure(errno)};
    struct stat status {};
    // fstat describes the file actually opened, whatever the path names by now.
    if (::fstat(file.get(), &status) != 0)
        return {{}, destination.path, reasons::fromErrno(errno)};
    if (!S_ISREG(status.st_mode))
        return {{}, destination.path, reasons::notRegularFile(reasons::fileKindOf(status.st_mode))};
    if (!ownedByUser(status.st_uid))
        return {{},
                destination.path,
                QStringLiteral("файл %1 принадлежит другому пользователю (%2) и оставлен как есть")
                    .arg(destination.path, userName(status.st_uid))};
    return {std::move(file), destination.path, {}};
}

std::optional<QString> replaceWhole(const QString& path, const QByteArray& bytes) {
    const Destination destination = destinationOf(path);
    if (!destination.refusal.isEmpty())
        return destination.refusal;
    using reasons::FileKind;
    if (destination.kind != FileKind::Missing && destination.kind != FileKind::Regular)
        return reasons::notRegularFile(destination.kind);
    const QString folder = QFileInfo(destination.path).path();
    // Asked even when the destination exists, because the temporary file is always new in this
    // folder.
    if (const auto refusal = newFileRefusal(folder))
        return refusal;

    QString temporary;
    Descriptor file;
    for (int attempt = 0; attempt < 100 && !file.isOpen(); ++attempt) {
        temporary = temporaryName(destination.path);
        file = Descriptor(::open(encoded(temporary).constData(),
                                 O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
        // Only a name already taken is worth another try. errno still comes from open, as the
        // assignment closes nothing while `file` holds -1.
        if (!file.isOpen() && errno != EEXIST)
            return writeFailure(errno);
    }
    if (!file.isOpen())
        return reasons::fromErrno(EEXIST);
    const auto discard = [&temporary] {
        ::unlink(encoded(temporary).constData());
    };

    struct stat old {};
    // The old mode, including setuid, setgid and sticky bits, is copied before the bytes are
    // written: a 0600 file stays 0600 instead of getting 0666 less the umask.
    if (destination.kind == FileKind::Regular &&
        ::lstat(encoded(destination.path).constData(), &old) == 0 && S_ISREG(old.st_mode))
        ::fchmod(file.get(), old.st_mode & 07777);
    if (const int error = writeAll(file.get(), bytes)) {
        discard();
        return writeFailure(error);
    }
    // Flushed before the rename, so that a crash does not leave the final name on data that never
    // reached the disk.
    if (::fsync(file.get()) != 0) {
        // Saved first, because the unlink in discard() may overwrite errno.
        const int error = errno;
        discard();
        return writeFailure(error);
    }
    // Whatever took the destination's place meanwhile is looked at once more: the rename would
    // replace it.
    struct stat now {};
    if (::lstat(encoded(destination.path).constData(), &now) == 0 &&
        (!S_ISREG(now.st_mode) || !ownedByUser(now.st_uid))) {
        discard();
        return QStringLiteral("%1 заменён другим файлом во время записи; он оставлен как есть")
            .arg(destination.path);
    }
    // rename swaps the name in one step, so a reader opening the path finds either the old file or
    // the complete new one.
    if (::rename(encoded(temporary).constData(), encoded(destination.path).constData()) != 0) {
        const int error = errno;
        discard();
        return writeFailure(error);
    }
    return std::nullopt;
}

#endif

} // namespace settings
