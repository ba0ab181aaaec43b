#include "settings.h"

#include "numbers/numbers.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>

namespace settings {

QString defaultFolder() {
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    return QDir(documents).filePath(QStringLiteral("Projects"));
}

QString filePath(const QString& folder) {
    return QDir(folder).filePath(QStringLiteral("config.inf"));
}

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

std::optional<SettingsLines> readLines(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    // Seven short lines: anything past the first few kilobytes is beyond the seventh line.
    return parseLines(file.read(64 * 1024));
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
    const QString folder = QFileInfo(path).absolutePath();
    if (!QDir().mkpath(folder))
        return QStringLiteral("не удалось создать папку %1").arg(folder);
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return file.errorString();
    const QByteArray bytes = formatFile(values);
    // QFile counts a short write (a full disk, a file size limit) as success, so the size of
    // what reached the disk is checked before the new file may replace the old one.
    const bool written = file.write(bytes) == bytes.size() && file.flush();
    if (!written || file.size() != bytes.size()) {
        const QString reason = written ? QStringLiteral("файл записан не полностью (%1 из %2 байт)")
                                             .arg(file.size())
                                             .arg(bytes.size())
                                       : file.errorString();
        file.cancelWriting();
        return reason;
    }
    if (!file.commit())
        return file.errorString();
    return std::nullopt;
}

} // namespace settings
