// SPDX-License-Identifier: MIT
#include "settings.h"

#include "numbers/numbers.h"
#include "owned_file.h"
#include "reasons/reasons.h"
#include "regular_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <cerrno>
#include <cmath>

#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

namespace settings {

namespace {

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
        // Only a file of the user's own: another's is never removed on its account.
        if (leftover.match(name).hasMatch() &&
            QFileInfo(folder.filePath(name)).ownerId() == currentUser())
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

// A single-precision value as such, with its 7 digits; one beyond the single range (the entry
// of a drive of some 3.4E+35 steps per mm and more) with the digits of a double, so that it
// reads back as the number it was rather than as an infinity.
QString stepsPerMetreText(double value) {
    const float single = static_cast<float>(value);
    if (std::isfinite(single) && static_cast<double>(single) == value)
        return numbers::fileText(single);
    return numbers::fileText(value);
}

} // namespace

SettingsLines parseLines(QByteArrayView bytes) {
    SettingsLines lines;
    // An editor may begin the file with a byte-order mark (Notepad saving as UTF-8): it is no
    // part of the first number.
    qsizetype start = bytes.startsWith("\xEF\xBB\xBF") ? 3 : 0;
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

QByteArray formatFile(const SavedSettings& values) {
    const QString lines[lineCount] = {
        numbers::fileText(values.portNumber),    QString::number(values.baudIndex),
        numbers::fileText(values.stepTotal),     numbers::fileText(values.stepIntervalMs),
        stepsPerMetreText(values.stepsPerMetre), numbers::fileText(values.stepLengthMm),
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
    if (const auto refusal = makeFolders(folder))
        return refusal;
    const Destination destination = destinationOf(path);
    if (!destination.refusal.isEmpty())
        return destination.refusal;
    const QString& target = destination.path;
    if (destination.kind != reasons::FileKind::Missing &&
        destination.kind != reasons::FileKind::Regular) {
        const QString reason = reasons::notRegularFile(destination.kind);
        if (target != QDir::cleanPath(QFileInfo(path).absoluteFilePath()))
            return QStringLiteral("%1 ведёт к %2: %3; он оставлен как есть")
                .arg(QFileInfo(path).fileName(), target, reason);
        return QStringLiteral("%1; он оставлен как есть").arg(reason);
    }
    const QString targetFolder = QFileInfo(target).absolutePath();
    if (const auto refusal = newFileRefusal(targetFolder))
        return refusal;
    removeLeftovers(target);
    if (destination.kind == reasons::FileKind::Regular) {
        if (const auto refusal = writeRefusal(target, QStringLiteral("файл %1")))
            return refusal;
    }
    // The new file is written beside the old one and then takes its name.
    if (const auto refusal = writeRefusal(targetFolder, QStringLiteral("папку %1")))
        return refusal;
    return replaceWhole(target, formatFile(values));
}

} // namespace settings
