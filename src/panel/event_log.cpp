// SPDX-License-Identifier: MIT
#include "event_log.h"

#include "reasons/reasons.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <cerrno>

namespace panel {
namespace {

QString stamped(const QString& text) {
    const QDateTime now = QDateTime::currentDateTime();
    QString indented = text;
    indented.replace(u'\n', QStringLiteral("\n    "));
    return now.toOffsetFromUtc(now.offsetFromUtc()).toString(Qt::ISODateWithMs) + u' ' + indented +
           u'\n';
}

// Only a regular file, or nothing yet, is written: opening a FIFO without a reader for writing
// would wait for one, and the panel with it.
QString refusalOfPath(const QString& path) {
    const reasons::FileKindResult found = reasons::fileKindAt(path);
    if (found.kind == reasons::FileKind::Regular)
        return {};
    if (found.kind == reasons::FileKind::Missing)
        return found.error == ENOENT ? QString() : reasons::fromErrno(found.error);
    return QStringLiteral("это не обычный файл, а %1").arg(reasons::fileKindName(found.kind));
}

} // namespace

EventLog::EventLog(QString filePath, std::FILE* errors, qint64 bound)
    : filePath_(std::move(filePath)), errors_(errors), bound_(bound) {}

EventLog EventLog::standard() {
    return EventLog(standardPath(), stderr);
}

QString EventLog::standardPath() {
    QString state;
#if QT_VERSION >= QT_VERSION_CHECK(6, 7, 0)
    state = QStandardPaths::writableLocation(QStandardPaths::GenericStateLocation);
#elif defined(Q_OS_UNIX)
    state = qEnvironmentVariable("XDG_STATE_HOME");
    if (!QDir::isAbsolutePath(state)) {
        const QString home = qEnvironmentVariable("HOME");
        state = QDir::isAbsolutePath(home) ? QDir(home).filePath(QStringLiteral(".local/state"))
                                           : QString();
    }
#else
    state = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
#endif
    // Never at the root of the file system, where a session without a home would put it.
    if (state.isEmpty() || QDir::cleanPath(state) == QDir::rootPath())
        return {};
    return QDir(state).filePath(QStringLiteral("stepper-panel/panel.log"));
}

void EventLog::write(const QString& text) const {
    const QByteArray entry = stamped(text).toUtf8();
    if (errors_) {
        std::fwrite(entry.constData(), 1, static_cast<std::size_t>(entry.size()), errors_);
        std::fflush(errors_);
    }
    if (!filePath_.isEmpty())
        writeFile(entry);
}

void EventLog::writeFile(const QByteArray& entry) const {
    QString trouble;
    if (!QDir().mkpath(QFileInfo(filePath_).absolutePath())) {
        trouble = QStringLiteral("папка %1 не создана").arg(QFileInfo(filePath_).absolutePath());
    } else if (trouble = refusalOfPath(filePath_); trouble.isEmpty()) {
        QIODevice::OpenMode mode = QIODevice::WriteOnly | QIODevice::Append;
        // A full file that cannot be moved aside (a folder without write permission) starts
        // over, so that the bound holds all the same.
        if (QFileInfo(filePath_).size() + entry.size() > bound_ && QFileInfo::exists(filePath_) &&
            !rotate())
            mode = QIODevice::WriteOnly | QIODevice::Truncate;
        QFile file(filePath_);
        if (!file.open(mode)) {
            trouble = reasons::fromFile(file, errno);
        } else {
            errno = 0;
            const bool written = file.write(entry) == entry.size() && file.flush();
            const int error = errno;
            if (!written)
                trouble = reasons::fromFile(file, error);
        }
    }
    if (trouble.isEmpty()) {
        troubleTold_ = false;
        return;
    }
    if (errors_ && !troubleTold_) {
        const QByteArray said =
            QStringLiteral("stepper-panel: журнал %1 не записывается: %2; записи идут только "
                           "сюда\n")
                .arg(filePath_, trouble)
                .toUtf8();
        std::fputs(said.constData(), errors_);
        std::fflush(errors_);
    }
    troubleTold_ = true;
}

// The old file goes, the full one takes its place, and the next entry starts a new one.
bool EventLog::rotate() const {
    const QString old = filePath_ + QStringLiteral(".1");
    QFile::remove(old);
    return QFile::rename(filePath_, old);
}

} // namespace panel
