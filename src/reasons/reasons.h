// SPDX-License-Identifier: MIT
#pragma once
// Reasons for the operator, in Russian, for what the system reports in its own terms: an errno
// value, the error kind of a Qt file, the kind of a file that stands where a regular file or a
// device was expected. The texts are fragments meant to follow a colon, as in
// "Порт COM1 не открыт: нет прав доступа", so they start in lower case and have no full stop.
//
// The system's own text appears only in brackets and only when it says more than the Russian
// reason: for an errno value this list does not know, or for a file error that no errno value
// explains.

#include <QFileDevice>
#include <QString>

#include <optional>

namespace reasons {

// The reason for an errno value, e.g. ENOSPC gives "диск заполнен". An unknown value gives a
// general reason with the value and the system's text in brackets.
QString fromErrno(int error);

// The reason for a Windows error code (GetLastError), e.g. 32 gives "порт занят другой
// программой". An unknown code gives a general reason with the code and, on Windows, the
// system's text in brackets.
QString fromWindowsError(int error);

// The reason for the error number of the system the panel runs on: a Windows error code on
// Windows, an errno value elsewhere (what the serial layer reports as systemError).
QString fromSystemError(int error);

// The errno value whose system text is exactly `systemText` (as strerror or Qt word it), or 0.
int errnoOfSystemText(const QString& systemText);

// The reason for a failed file operation, from Qt's error kind and its error text. When the text
// is that of an errno value, the reason is that value's; otherwise the kind's reason with the
// text in brackets. NoError gives an empty text.
QString fromFileError(QFileDevice::FileError kind, const QString& systemText);
// The same for a file's last error. Qt loses the errno value on some failures (a short write
// reads "Unknown error"): then `errorAfter`, errno read right after the failed call, gives the
// reason when it is not 0. A text of Qt's own always wins over it.
QString fromFile(const QFileDevice& file, int errorAfter = 0);

// What stands at a path instead of what was expected there.
enum class FileKind {
    Missing,
    Regular,
    Directory,
    Fifo,
    CharacterDevice,
    BlockDevice,
    Socket,
    Other
};

// "папка", "именованный канал (FIFO)", "символьное устройство", ...
QString fileKindName(FileKind kind);

// "это не обычный файл, а папка" and the like: what stands where a regular file must be.
QString notRegularFile(FileKind kind);

// The kind of the file at `path`, links followed, and the errno value when it cannot be told
// (0 otherwise; a missing file is Missing with ENOENT or ENOTDIR).
struct FileKindResult {
    FileKind kind = FileKind::Missing;
    int error = 0;
};
FileKindResult fileKindAt(const QString& path);

#ifdef Q_OS_UNIX
// The kind of file that a stat's st_mode names.
FileKind fileKindOf(unsigned mode);

// A user's account as the user database has it, for naming the owner of a file or a device and
// finding the user's home and groups; nothing for a user id it does not know.
struct Account {
    QString name;
    QString home;
    unsigned group = 0; // the account's own group
};
std::optional<Account> accountOf(unsigned uid);
#endif

} // namespace reasons
