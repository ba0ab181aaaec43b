// SPDX-License-Identifier: MIT
#include "regular_file.h"

#include "owned_file.h"
#include "reasons/reasons.h"

#include <QFile>

#include <cerrno>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace settings {

namespace {

#ifdef Q_OS_UNIX
QString readFailure(int error) {
    if (error == EACCES || error == EPERM)
        return QStringLiteral("нет прав на чтение");
    return reasons::fromErrno(error);
}
#endif

} // namespace

FileBytes readRegularFile(const QString& path, qsizetype limit) {
    // Looked at before it is opened: opening a FIFO or a terminal can block, and opening a
    // serial device can change its control lines.
    const reasons::FileKindResult found = reasons::fileKindAt(path);
    if (found.kind == reasons::FileKind::Missing)
        return {};
    if (found.error != 0)
        return {std::nullopt, reasons::fromErrno(found.error)};
    if (found.kind != reasons::FileKind::Regular)
        return {std::nullopt, reasons::notRegularFile(found.kind)};
#ifdef Q_OS_UNIX
    // Something else may have taken the file's place since: the open cannot block, and what was
    // opened is looked at again.
    const Descriptor file(
        ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (file.get() < 0) {
        const int error = errno;
        if (error == ENOENT)
            return {};
        return {std::nullopt, readFailure(error)};
    }
    struct stat status {};
    if (::fstat(file.get(), &status) != 0)
        return {std::nullopt, readFailure(errno)};
    if (!S_ISREG(status.st_mode))
        return {std::nullopt, QStringLiteral("это не обычный файл")};
    QByteArray bytes(limit, Qt::Uninitialized);
    qsizetype got = 0;
    while (got < limit) {
        const ssize_t n = ::read(file.get(), bytes.data() + got, static_cast<size_t>(limit - got));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return {std::nullopt, readFailure(errno)};
        if (n == 0)
            break;
        got += n;
    }
    bytes.truncate(got);
    return {bytes, {}};
#else
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {std::nullopt, reasons::fromFile(file)};
    QByteArray bytes = file.read(limit);
    if (file.error() != QFileDevice::NoError)
        return {std::nullopt, reasons::fromFile(file)};
    return {bytes, {}};
#endif
}

} // namespace settings
