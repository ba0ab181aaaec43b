// SPDX-License-Identifier: MIT
#include "link_record.h"

#include "serial/lock_file.h"
#include "settings/owned_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <vector>

#include <sys/types.h>
#include <unistd.h>

namespace drive {

namespace {

// The link's own text, as symlink() was given it; empty when it is not a link.
QString linkText(const QString& link) {
    std::vector<char> buffer(4096);
    const ssize_t n = ::readlink(QFile::encodeName(link).constData(), buffer.data(), buffer.size());
    if (n <= 0 || static_cast<std::size_t>(n) >= buffer.size())
        return {};
    return QFile::decodeName(QByteArray(buffer.data(), n));
}

} // namespace

QString recordPath(const QString& link) {
    const QFileInfo info(link);
    return info.dir().filePath(QStringLiteral(".%1.virtual-drive").arg(info.fileName()));
}

std::optional<LinkRecord> readRecord(const QString& link) {
    const QString path = recordPath(link);
    // Only a small regular file is a record; anything else in its place is never opened.
    const QFileInfo info(path);
    if (info.isSymLink() || !info.isFile() || info.size() > 4096)
        return std::nullopt;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    LinkRecord record;
    for (const QByteArray& line : file.readAll().split('\n')) {
        if (line.startsWith("pid "))
            record.pid = line.mid(4).toLongLong();
        else if (line.startsWith("target "))
            record.target = QFile::decodeName(line.mid(7));
    }
    if (record.pid <= 0 || record.target.isEmpty())
        return std::nullopt;
    return record;
}

std::optional<QString> writeRecord(const QString& link, const LinkRecord& record) {
    // Never through a link or over a file of another user's, as every file the panel writes.
    return settings::replaceWhole(recordPath(link), "pid " + QByteArray::number(record.pid) +
                                                        "\ntarget " +
                                                        QFile::encodeName(record.target) + '\n');
}

ClaimResult claimLink(const QString& link) {
    const QFileInfo existing(link);
    if (!existing.exists() && !existing.isSymLink())
        return {Claim::Free, 0};
    const auto record = readRecord(link);
    if (!existing.isSymLink() || !record || linkText(link) != record->target)
        return {Claim::Foreign, 0};
    // A recorded process id that is this drive's own was another process before the number came
    // round again.
    if (record->pid != ::getpid() && serial::processRuns(record->pid))
        return {Claim::Running, record->pid};
    if (!QFile::remove(link))
        return {Claim::Foreign, 0};
    QFile::remove(recordPath(link));
    return {Claim::Replaced, record->pid};
}

std::optional<QString> makeLink(const QString& link, const LinkRecord& record) {
    // The record comes first: a drive killed in between leaves a record without a link, which
    // the next drive simply overwrites, never a link without its record.
    if (const auto failure = writeRecord(link, record))
        return QStringLiteral("%1: %2").arg(recordPath(link), *failure);
    if (::symlink(QFile::encodeName(record.target).constData(),
                  QFile::encodeName(link).constData()) != 0) {
        const QString failure = QString::fromLocal8Bit(std::strerror(errno));
        QFile::remove(recordPath(link));
        return failure;
    }
    return std::nullopt;
}

void removeLink(const QString& link, const LinkRecord& record) {
    if (linkText(link) == record.target)
        QFile::remove(link);
    const auto recorded = readRecord(link);
    if (recorded && recorded->pid == record.pid)
        QFile::remove(recordPath(link));
}

} // namespace drive
