// SPDX-License-Identifier: MIT
#include "event_log.h"

#include "reasons/reasons.h"
#include "settings/owned_file.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <cerrno>
#include <chrono>
#include <thread>

#ifdef Q_OS_UNIX
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace panel {
namespace {

// A character that a terminal or a log reader would take as an instruction rather than show:
// the C0 controls and DEL, the C1 controls, the direction overrides and isolates, and the line
// and paragraph separators.
bool isControl(char32_t c) {
    return c < 0x20 || (c >= 0x7f && c <= 0x9f) || (c >= 0x202a && c <= 0x202e) ||
           (c >= 0x2066 && c <= 0x2069) || c == 0x2028 || c == 0x2029;
}

QString escapedControl(char32_t c) {
    switch (c) {
    case u'\n':
        return QStringLiteral("\\n");
    case u'\r':
        return QStringLiteral("\\r");
    case u'\t':
        return QStringLiteral("\\t");
    default:
        break;
    }
    if (c < 0x80)
        return QStringLiteral("\\x%1").arg(static_cast<uint>(c), 2, 16, QLatin1Char('0'));
    return QStringLiteral("\\u%1").arg(static_cast<uint>(c), 4, 16, QLatin1Char('0'));
}

QString stamped(const QString& text) {
    const QDateTime now = QDateTime::currentDateTime();
    return now.toOffsetFromUtc(now.offsetFromUtc()).toString(Qt::ISODateWithMs) + u' ' +
           EventLog::escaped(text) + u'\n';
}

} // namespace

QString EventLog::escaped(const QString& text) {
    QString shown;
    shown.reserve(text.size());
    for (const char32_t c : text.toUcs4()) {
        if (isControl(c))
            shown += escapedControl(c);
        else
            shown += QString::fromUcs4(&c, 1);
    }
    return shown;
}

EventLog::EventLog(QString filePath, std::FILE* errors, qint64 bound)
    : filePath_(std::move(filePath)), errors_(errors), bound_(bound) {}

EventLog EventLog::standard() {
    return EventLog(standardPath(), stderr);
}

EventLog EventLog::errorsOnly() {
    return EventLog(QString(), stderr);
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
    QString trouble = appendToFile(entry);
    if (trouble.isEmpty()) {
        troubleTold_ = false;
        return;
    }
    if (errors_ && !troubleTold_) {
        const QByteArray said =
            QStringLiteral("stepper-panel: журнал %1 не записывается: %2; записи идут только "
                           "сюда\n")
                .arg(escaped(filePath_), escaped(trouble))
                .toUtf8();
        std::fputs(said.constData(), errors_);
        std::fflush(errors_);
    }
    troubleTold_ = true;
}

#ifdef Q_OS_UNIX
namespace {

// Another panel rotates or writes only for a moment; one that holds the lock for longer (or a
// reader that took it) does not hold this panel up: the entry is then added without rotating.
bool lockForRotation(int fd) {
    for (int attempt = 0; attempt < 50; ++attempt) {
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0)
            return true;
        if (errno != EWOULDBLOCK && errno != EINTR)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

// The open file is still the one the path names: another panel has not rotated it away.
bool stillNamed(int fd, const QString& path) {
    struct stat opened {};
    struct stat named {};
    return ::fstat(fd, &opened) == 0 && ::stat(QFile::encodeName(path).constData(), &named) == 0 &&
           opened.st_dev == named.st_dev && opened.st_ino == named.st_ino;
}

QString writeFailure(int error) {
    return reasons::fromErrno(error);
}

} // namespace
#endif

// Every panel that shares the file takes a lock on it before it looks at its size, and looks
// again under the lock: two panels at the bound then rotate once, not each the other's history
// away.
QString EventLog::appendToFile(const QByteArray& entry) const {
    const QString folder = QFileInfo(filePath_).absolutePath();
    if (const auto refusal = settings::makeFolders(folder))
        return *refusal;
#ifdef Q_OS_UNIX
    for (int reopened = 0; reopened < 5; ++reopened) {
        settings::AppendFile opened = settings::openForAppending(filePath_);
        if (!opened.refusal.isEmpty())
            return opened.refusal;
        const int fd = opened.file.get();
        const bool locked = lockForRotation(fd);
        if (locked && !stillNamed(fd, opened.path))
            continue; // rotated meanwhile: the entry goes to the fresh file
        struct stat status {};
        if (::fstat(fd, &status) != 0)
            return writeFailure(errno);
        if (locked && status.st_size > 0 && status.st_size + entry.size() > bound_) {
            if (rotate(opened.path)) {
                // The full file is the old one now; the next open makes the fresh one, and the
                // lock on the full file goes with this descriptor.
                continue;
            }
            // A full file that cannot be moved aside (a folder without write permission) starts
            // over, so that the bound holds all the same.
            if (::ftruncate(fd, 0) != 0)
                return writeFailure(errno);
        }
        if (const int error = settings::writeAll(fd, entry))
            return writeFailure(error);
        return {};
    }
    return QStringLiteral("файл всё время заменяется другим");
#else
    QFile file(filePath_);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append))
        return reasons::fromFile(file, errno);
    if (file.write(entry) != entry.size() || !file.flush())
        return reasons::fromFile(file, errno);
    return {};
#endif
}

// The old file goes, the full one takes its place, and the next entry starts a new one. An old
// file of another user's is not replaced.
bool EventLog::rotate(const QString& path) const {
    const QString old = path + QStringLiteral(".1");
#ifdef Q_OS_UNIX
    struct stat status {};
    if (::lstat(QFile::encodeName(old).constData(), &status) == 0 && status.st_uid != ::geteuid())
        return false;
    return ::rename(QFile::encodeName(path).constData(), QFile::encodeName(old).constData()) == 0;
#else
    QFile::remove(old);
    return QFile::rename(path, old);
#endif
}

} // namespace panel
