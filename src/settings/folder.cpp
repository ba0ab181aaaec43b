// SPDX-License-Identifier: MIT
#include "owned_file.h"
#include "regular_file.h"
#include "settings.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace settings {

namespace {

bool usableHome(const QString& home) {
    return QDir::isAbsolutePath(home) && QDir::cleanPath(home) != QDir::rootPath();
}

// A value of XDG_DOCUMENTS_DIR, as user-dirs.dirs writes it or as a shell exported it: "$HOME",
// "$HOME/..." or an absolute path, quoted or not; cleaned, and empty when it names no usable
// folder.
QString documentsValue(QString value, const QString& home) {
    if (value.size() >= 2 && value.startsWith(u'"') && value.endsWith(u'"'))
        value = value.mid(1, value.size() - 2);
    QString documents;
    if (value == QLatin1String("$HOME"))
        documents = home;
    else if (value.startsWith(QLatin1String("$HOME/")))
        documents = QDir(home).filePath(value.mid(6));
    // A path of the file system: Qt's own idea of an absolute path would also take a resource
    // (":/...") or a drive letter.
    else if (value.startsWith(u'/'))
        documents = value;
    // The root is no one's documents folder: the settings are never written there.
    documents = QDir::cleanPath(documents);
    // Above the root is the root: cleanPath leaves "/../x", which is "/x".
    while (documents.startsWith(QLatin1String("/..")) &&
           (documents.size() == 3 || documents[3] == u'/'))
        documents.remove(0, 3);
    if (!documents.startsWith(u'/') || documents == QDir::rootPath())
        return {};
    return documents;
}

// The order xdg-user-dir and the desktop follow: the session's own variable first, then the
// user's file, then the English default, so that a link made where xdg-user-dir points is the
// one the panel reads.
QString documentsIn(const QString& home) {
    const QString fromEnvironment =
        documentsValue(QFile::decodeName(qgetenv("XDG_DOCUMENTS_DIR")), home);
    if (!fromEnvironment.isEmpty())
        return fromEnvironment;
    QString config = QString::fromLocal8Bit(qgetenv("XDG_CONFIG_HOME"));
    if (!QDir::isAbsolutePath(config))
        config = QDir(home).filePath(QStringLiteral(".config"));
    const FileBytes file =
        readRegularFile(QDir(config).filePath(QStringLiteral("user-dirs.dirs")), 64 * 1024);
    const QString documents = documentsInUserDirs(file.bytes.value_or(QByteArray()), home);
    // A Russian desktop names the folder in Russian, so the English name is only the fallback.
    return documents.isEmpty() ? QDir(home).filePath(QStringLiteral("Documents")) : documents;
}

} // namespace

QString documentsInUserDirs(QByteArrayView userDirs, const QString& home) {
    const QString key = QStringLiteral("XDG_DOCUMENTS_DIR=");
    QString value;
    for (const QString& raw : QString::fromUtf8(userDirs).split(u'\n')) {
        const QString line = raw.trimmed();
        if (line.startsWith(key))
            value = line.mid(key.size());
    }
    return documentsValue(value, home);
}

Folder folderInHome(const QString& home) {
    if (!usableHome(home))
        return {{}, QStringLiteral("нет домашней папки пользователя")};
    return {QDir(documentsIn(home)).filePath(QStringLiteral("Projects")), {}};
}

Folder defaultFolder() {
#ifdef Q_OS_UNIX
    const QString home = QFile::decodeName(qgetenv("HOME"));
    if (usableHome(home))
        return folderInHome(home);
    // A session started without HOME (a service, su without -l, env -i) still has its user.
    const auto account = reasons::accountOf(::getuid());
    const QString recorded = account ? account->home : QString();
    if (usableHome(recorded))
        return folderInHome(recorded);
    return {{},
            QStringLiteral("не найдена домашняя папка пользователя: переменная HOME не задана "
                           "или не абсолютный путь, а в базе пользователей её нет для uid %1")
                .arg(::getuid())};
#else
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (documents.isEmpty())
        return {{}, QStringLiteral("система не сообщает папку документов пользователя")};
    return {QDir(documents).filePath(QStringLiteral("Projects")), {}};
#endif
}

std::optional<QString> otherUsersPlace(const QString& path) {
#ifdef Q_OS_UNIX
    if (path.isEmpty())
        return std::nullopt;
    QString existing = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    struct stat status {};
    // lstat: a link planted where a file or folder should be belongs to whoever planted it.
    while (::lstat(QFile::encodeName(existing).constData(), &status) != 0) {
        const QString parent = QFileInfo(existing).path();
        if (parent == existing)
            return std::nullopt;
        existing = parent;
    }
    if (status.st_uid == ::geteuid() || status.st_uid == 0)
        return std::nullopt;
    return userName(status.st_uid);
#else
    Q_UNUSED(path);
    return std::nullopt;
#endif
}

QString filePath(const QString& folder) {
    if (folder.isEmpty())
        return {};
    return QDir(folder).filePath(QStringLiteral("config.inf"));
}

} // namespace settings
