// SPDX-License-Identifier: MIT
// The owned-file rule where the system has no owners to check: the file system's own permissions
// are all there is to go by.
#include "owned_file.h"

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>

namespace settings {

unsigned currentUser() {
    return 0;
}

QString userName(unsigned uid) {
    return QStringLiteral("пользователь %1").arg(uid);
}

Destination destinationOf(const QString& path) {
    const QFileInfo info(path);
    const QString end = info.isSymLink() ? info.symLinkTarget() : info.absoluteFilePath();
    return {end, reasons::fileKindAt(end).kind, {}};
}

std::optional<QString> newFileRefusal(const QString&) {
    return std::nullopt;
}

std::optional<QString> makeFolders(const QString& folder) {
    if (QDir().mkpath(folder))
        return std::nullopt;
    return QStringLiteral("не удалось создать папку %1").arg(folder);
}

AppendFile openForAppending(const QString& path) {
    return {{}, path, QStringLiteral("не поддерживается")};
}

std::optional<QString> replaceWhole(const QString& path, const QByteArray& bytes) {
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return reasons::fromFile(file);
    if (file.write(bytes) != bytes.size() || !file.commit())
        return reasons::fromFile(file);
    return std::nullopt;
}

} // namespace settings
