// SPDX-License-Identifier: MIT
#include "reasons.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>

#ifdef Q_OS_UNIX
#include <pwd.h>
#include <sys/stat.h>

#include <vector>
#endif

namespace reasons {

namespace {

// Turns errno values, Qt file errors and file modes into Russian text. One constant table serves
// both directions: a value is looked up for its wording, and a system text is matched back to its
// value. A file's error goes first through the choice between the caller's errno and Qt's text,
// then through an attempt to recover an errno from that text, and only then falls back on the
// wording for Qt's error kind. Looking at a path is a separate route, which classifies the mode
// that stat reports. Nothing is kept between calls.
struct ErrnoReason {
    int error;
    const char* text; // UTF-8
};

// Not every system defines every value (Windows lacks EDQUOT, for one), and some share a value
// (EAGAIN and EWOULDBLOCK on Linux): the first entry of a value wins.
const ErrnoReason errnoReasons[] = {
    {ENOENT, "нет такого файла или папки"},
    {ENODEV, "нет такого устройства"},
    {ENXIO, "устройство не подключено"},
    {EACCES, "нет прав доступа"},
    {EPERM, "операция не разрешена"},
    {EBUSY, "устройство или файл занят другой программой"},
    {EAGAIN, "ресурс временно недоступен, повторите позже"},
    {EIO, "ошибка ввода-вывода: устройство отключено или неисправно"},
    {ENOTTY, "это не последовательный порт"},
    {EINVAL, "недопустимый параметр"},
    {ENOSPC, "диск заполнен"},
#ifdef EDQUOT
    {EDQUOT, "превышена дисковая квота"},
#endif
    {EROFS, "файловая система доступна только для чтения"},
    {EFBIG, "превышен допустимый размер файла"},
    {ENOTDIR, "часть пути не является папкой"},
    {EISDIR, "это папка, а не файл"},
    {ELOOP, "символические ссылки образуют петлю"},
    {ENAMETOOLONG, "слишком длинное имя файла"},
    {EEXIST, "файл уже существует"},
    {ENOTEMPTY, "папка не пуста"},
    {EXDEV, "файлы на разных файловых системах"},
    {EMFILE, "открыто слишком много файлов"},
    {ENFILE, "в системе открыто слишком много файлов"},
    {ENOMEM, "не хватает памяти"},
    {EINTR, "операция прервана"},
    {ETIMEDOUT, "время ожидания истекло"},
    {EPIPE, "канал закрыт с другой стороны"},
    {ETXTBSY, "файл занят: он выполняется"},
#ifdef ENOTSUP
    {ENOTSUP, "операция не поддерживается"},
#endif
#ifdef EOPNOTSUPP
    {EOPNOTSUPP, "операция не поддерживается"},
#endif
};

// Scans in table order, which is what lets the first entry of a shared value win. A value without
// an entry gives null, so callers test the result before using it.
const ErrnoReason* find(int error) {
    for (const ErrnoReason& entry : errnoReasons) {
        if (entry.error == error)
            return &entry;
    }
    return nullptr;
}

// strerror answers in the locale's encoding and may reuse its buffer on a later call, so the text
// is decoded into a QString at once.
QString systemText(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}

} // namespace

QString fromErrno(int error) {
    if (const ErrnoReason* entry = find(error))
        return QString::fromUtf8(entry->text);
    // The number is put in first: it holds no percent sign, so the second arg can only fill %2.
    return QStringLiteral("ошибка системы %1 (%2)").arg(error).arg(systemText(error));
}

// Finds only values that have a table entry; the text of any other errno gives 0, the same as an
// empty text.
int errnoOfSystemText(const QString& text) {
    if (text.isEmpty())
        return 0;
    // Qt words some values itself (and translates them when its translations are loaded).
    for (const ErrnoReason& entry : errnoReasons) {
        // Both wordings are produced at run time because they vary with the locale and the loaded
        // translations. The match is exact, with no trimming or case folding.
        if (text == systemText(entry.error) || text == qt_error_string(entry.error))
            return entry.error;
    }
    return 0;
}

QString fromFileError(QFileDevice::FileError kind, const QString& text) {
    // Tested before the text, since a file without an error can still return a non-empty
    // errorString.
    if (kind == QFileDevice::NoError)
        return {};
    // An errno says more than the kind: a WriteError carrying the text of ENOSPC gives "диск
    // заполнен", not "ошибка записи" with the system's words in brackets.
    if (const int error = errnoOfSystemText(text))
        return fromErrno(error);
    QString reason;
    switch (kind) {
    // Already returned above; listed so that the switch names this kind too.
    case QFileDevice::NoError:
        break;
    case QFileDevice::ReadError:
        reason = QStringLiteral("ошибка чтения");
        break;
    case QFileDevice::WriteError:
        reason = QStringLiteral("ошибка записи");
        break;
    case QFileDevice::FatalError:
        reason = QStringLiteral("неустранимая ошибка");
        break;
    case QFileDevice::ResourceError:
        reason = QStringLiteral("не хватает места на диске, памяти или других ресурсов системы");
        break;
    case QFileDevice::OpenError:
        reason = QStringLiteral("файл не открывается");
        break;
    case QFileDevice::AbortError:
        reason = QStringLiteral("операция прервана");
        break;
    case QFileDevice::TimeOutError:
        reason = QStringLiteral("время ожидания истекло");
        break;
    case QFileDevice::UnspecifiedError:
        reason = QStringLiteral("неизвестная ошибка");
        break;
    case QFileDevice::RemoveError:
        reason = QStringLiteral("файл не удаляется");
        break;
    case QFileDevice::RenameError:
        reason = QStringLiteral("файл не переименовывается");
        break;
    case QFileDevice::PositionError:
        reason = QStringLiteral("ошибка перехода к месту в файле");
        break;
    case QFileDevice::ResizeError:
        reason = QStringLiteral("размер файла не изменяется");
        break;
    case QFileDevice::PermissionsError:
        reason = QStringLiteral("права доступа к файлу не изменяются");
        break;
    case QFileDevice::CopyError:
        reason = QStringLiteral("файл не копируется");
        break;
    }
    // Qt's text for an error it cannot name adds nothing to the kind.
    if (!text.isEmpty() && text != QLatin1String("Unknown error"))
        reason += QStringLiteral(" (%1)").arg(text);
    return reason;
}

// Pass errno as saved right after the failed call, because later calls may change it; 0 means
// there is none to offer.
QString fromFile(const QFileDevice& file, int errorAfter) {
    // Only where Qt has no text of its own: errno may also be left from an earlier call.
    const QString text = file.errorString();
    const bool lost = text.isEmpty() || text == QLatin1String("Unknown error");
    // All three conditions are needed: a leftover errno must not turn NoError into a failure, nor
    // replace a text Qt did supply. For a WriteError reading "Unknown error", ENOSPC in errorAfter
    // gives "диск заполнен", while 0 leads to plain "ошибка записи".
    if (errorAfter != 0 && file.error() != QFileDevice::NoError && lost)
        return fromErrno(errorAfter);
    return fromFileError(file.error(), text);
}

QString fileKindName(FileKind kind) {
    switch (kind) {
    case FileKind::Missing:
        return QStringLiteral("ничего");
    case FileKind::Regular:
        return QStringLiteral("обычный файл");
    case FileKind::Directory:
        return QStringLiteral("папка");
    case FileKind::Fifo:
        return QStringLiteral("именованный канал (FIFO)");
    case FileKind::CharacterDevice:
        return QStringLiteral("символьное устройство");
    case FileKind::BlockDevice:
        return QStringLiteral("блочное устройство");
    case FileKind::Socket:
        return QStringLiteral("сокет");
    // Shares the general wording after the switch with any value outside the enumeration.
    case FileKind::Other:
        break;
    }
    return QStringLiteral("файл особого типа");
}

// Meant for kinds other than Regular, with which the sentence would contradict itself.
QString notRegularFile(FileKind kind) {
    return QStringLiteral("это не обычный файл, а %1").arg(fileKindName(kind));
}

#ifdef Q_OS_UNIX
// The macros look only at the file type bits, so a whole st_mode can be passed, permissions
// included. A type not tested here, such as a symbolic link's, comes out as Other.
FileKind fileKindOf(unsigned mode) {
    if (S_ISREG(mode))
        return FileKind::Regular;
    if (S_ISDIR(mode))
        return FileKind::Directory;
    if (S_ISFIFO(mode))
        return FileKind::Fifo;
    if (S_ISCHR(mode))
        return FileKind::CharacterDevice;
    if (S_ISBLK(mode))
        return FileKind::BlockDevice;
    if (S_ISSOCK(mode))
        return FileKind::Socket;
    return FileKind::Other;
}

std::optional<Account> accountOf(unsigned uid) {
    passwd entry{};
    passwd* found = nullptr;
    // Holds the strings that the entry's pointers refer to, so it must outlive every use of them.
    std::vector<char> buffer(16384);
    // An unknown uid is reported as success with a null result, hence the second test. A record
    // too big for the buffer is a failed call and also gives nothing.
    if (::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) != 0 || !found)
        return std::nullopt;
    // Copies the strings out before the buffer goes. The home is decoded as a file name, the
    // account name as local text, and a null field becomes an empty string.
    return Account{found->pw_name ? QString::fromLocal8Bit(found->pw_name) : QString(),
                   found->pw_dir ? QFile::decodeName(found->pw_dir) : QString(),
                   static_cast<unsigned>(found->pw_gid)};
}
#endif

FileKindResult fileKindAt(const QString& path) {
#ifdef Q_OS_UNIX
    struct stat status {};
    // stat follows links, so a link whose target is gone counts as Missing.
    if (::stat(QFile::encodeName(path).constData(), &status) != 0) {
        const int error = errno;
        // ENOTDIR means that a part of the path before its last name is not a folder, so nothing
        // can stand at the path either.
        if (error == ENOENT || error == ENOTDIR)
            return {FileKind::Missing, error};
        // Here Other means only that the kind is unknown, for instance after EACCES; the nonzero
        // error tells this apart from a special file.
        return {FileKind::Other, error};
    }
    return {fileKindOf(status.st_mode), 0};
#else
    const QFileInfo info(path);
    // QFileInfo gives no errno, so ENOENT is supplied to keep the result in the same form as on
    // Unix.
    if (!info.exists())
        return {FileKind::Missing, ENOENT};
    if (info.isDir())
        return {FileKind::Directory, 0};
    if (info.isFile())
        return {FileKind::Regular, 0};
    return {FileKind::Other, 0};
#endif
}

} // namespace reasons
