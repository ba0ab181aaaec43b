// SPDX-License-Identifier: MIT
#include "settings.h"

#include "numbers/numbers.h"
#include "reasons/reasons.h"
#include "regular_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSaveFile>

#include <cerrno>

#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

namespace settings {

namespace {

// Where a save through `path` lands: its links followed one by one, as the atomic save follows
// them, so that a link to a file that does not exist yet still gives where it will be.
QString linkTarget(const QString& path) {
    QFileInfo info(path);
    for (int depth = 0; depth < 40 && info.isSymLink(); ++depth)
        info.setFile(info.symLinkTarget());
    return info.absoluteFilePath();
}

// A save that was killed between writing and renaming leaves its temporary file, named after the
// target with a dot and six letters or digits, beside the target.
void removeLeftovers(const QString& target) {
    const QFileInfo info(target);
    const QRegularExpression leftover(
        QStringLiteral("^%1\\.[A-Za-z0-9]{6}$").arg(QRegularExpression::escape(info.fileName())));
    const QDir folder = info.absoluteDir();
    const QStringList names = folder.entryList({info.fileName() + QStringLiteral(".??????")},
                                               QDir::Files | QDir::Hidden | QDir::NoSymLinks);
    for (const QString& name : names) {
        if (leftover.match(name).hasMatch())
            QFile::remove(folder.filePath(name));
    }
}

// Why nothing can be written to `path` (described as `what`), or nothing when it can.
std::optional<QString> writeRefusal(const QString& path, const QString& what) {
    const QString named = what.arg(path);
#ifdef Q_OS_UNIX
    if (::access(QFile::encodeName(path).constData(), W_OK) == 0)
        return std::nullopt;
    const int error = errno;
    if (error == EACCES || error == EPERM)
        return QStringLiteral("нет прав на запись в %1").arg(named);
    return QStringLiteral("запись в %1 невозможна: %2").arg(named, reasons::fromErrno(error));
#else
    if (QFileInfo(path).isWritable())
        return std::nullopt;
    return QStringLiteral("нет прав на запись в %1").arg(named);
#endif
}

} // namespace

SettingsLines parseLines(QByteArrayView bytes) {
    SettingsLines lines;
    qsizetype start = 0;
    for (int line = 0; line < lineCount && start < bytes.size(); ++line) {
        qsizetype end = start;
        while (end < bytes.size() && bytes[end] != '\r' && bytes[end] != '\n')
            ++end;
        lines[line] = QString::fromLatin1(bytes.sliced(start, end - start));
        if (end < bytes.size() && bytes[end] == '\r' && end + 1 < bytes.size() &&
            bytes[end + 1] == '\n')
            ++end;
        start = end + 1;
    }
    return lines;
}

ReadResult readFile(const QString& path) {
    if (path.isEmpty())
        return {};
    // Seven short lines: anything past the first few kilobytes is beyond the seventh line.
    const FileBytes file = readRegularFile(path, 64 * 1024);
    if (!file.bytes)
        return {std::nullopt, file.refusal};
    return {parseLines(*file.bytes), {}};
}

std::optional<SettingsLines> readLines(const QString& path) {
    return readFile(path).lines;
}

QByteArray formatFile(const SavedSettings& values) {
    const QString lines[lineCount] = {
        numbers::fileText(values.portNumber),    QString::number(values.baudIndex),
        numbers::fileText(values.stepTotal),     numbers::fileText(values.stepIntervalMs),
        numbers::fileText(values.stepsPerMetre), numbers::fileText(values.stepLengthMm),
        QString::number(values.direction),
    };
    QByteArray bytes;
    for (const QString& line : lines)
        bytes += line.toLatin1() + "\r\n";
    return bytes;
}

std::optional<QString> saveFile(const QString& path, const SavedSettings& values) {
    if (path.isEmpty())
        return QStringLiteral("папка настроек не определена");
    const QString folder = QFileInfo(path).absolutePath();
    errno = 0;
    if (!QDir().mkpath(folder)) {
        const int error = errno;
        return QStringLiteral("не удалось создать папку %1: %2")
            .arg(folder, error ? reasons::fromErrno(error) : QStringLiteral("причина неизвестна"));
    }
    const QString target = linkTarget(path);
    const reasons::FileKindResult found = reasons::fileKindAt(target);
    if (found.kind != reasons::FileKind::Missing && found.kind != reasons::FileKind::Regular) {
        const QString reason = notRegularReason(target);
        if (target != path)
            return QStringLiteral("%1 ведёт к %2: %3; он оставлен как есть")
                .arg(QFileInfo(path).fileName(), target, reason);
        return QStringLiteral("%1; он оставлен как есть").arg(reason);
    }
    removeLeftovers(target);
    const QString targetFolder = QFileInfo(target).absolutePath();
    if (found.kind == reasons::FileKind::Regular) {
        if (const auto refusal = writeRefusal(target, QStringLiteral("файл %1")))
            return refusal;
    }
    // The new file is written beside the old one and then takes its name.
    if (const auto refusal = writeRefusal(targetFolder, QStringLiteral("папку %1")))
        return refusal;

    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return reasons::fromFile(file);
    const QByteArray bytes = formatFile(values);
    // QFile counts a short write (a full disk, a file size limit) as success, so the size of
    // what reached the disk is checked before the new file may replace the old one.
    errno = 0;
    const bool written = file.write(bytes) == bytes.size() && file.flush();
    const int error = errno;
    if (!written || file.size() != bytes.size()) {
        const QString reason = written ? QStringLiteral("файл записан не полностью (%1 из %2 байт)")
                                             .arg(file.size())
                                             .arg(bytes.size())
                                       : reasons::fromFile(file, error);
        file.cancelWriting();
        return reason;
    }
    errno = 0;
    if (!file.commit())
        return reasons::fromFile(file, errno);
    return std::nullopt;
}

} // namespace settings
