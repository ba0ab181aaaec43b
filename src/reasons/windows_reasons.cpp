// SPDX-License-Identifier: MIT
// Reasons for Windows error codes (GetLastError), worded for the operator as the errno values
// are: by what they mean for a serial port and the files of the panel.
#include "reasons.h"

#ifdef Q_OS_WIN
#include <qt_windows.h>
#endif

namespace reasons {

namespace {

struct WindowsReason {
    int error;
    const char* text; // UTF-8
};

// Numbers of winerror.h, so that the table is the same on every system it is checked on.
const WindowsReason windowsReasons[] = {
    {1, "устройство не выполняет эту операцию: это не последовательный порт"},
    {2, "нет такого устройства"},
    {3, "нет такого устройства"},
    {5, "нет доступа: порт открыт другой программой"},
    {6, "это не последовательный порт"},
    {8, "не хватает памяти"},
    {14, "не хватает памяти"},
    {20, "нет такого устройства"},
    {21, "устройство не готово: адаптер отключён"},
    {22, "устройство не принимает команду: адаптер отключён или неисправен"},
    {31, "устройство не работает: адаптер отключён или неисправен"},
    {32, "порт занят другой программой"},
    {50, "операция не поддерживается"},
    {55, "устройство больше не доступно: адаптер отключён"},
    {87, "недопустимый параметр"},
    {112, "диск заполнен"},
    {121, "время ожидания истекло"},
    {123, "недопустимое имя порта"},
    {170, "устройство занято другой программой"},
    {433, "нет такого устройства"},
    {995, "операция прервана"},
    {1117, "ошибка ввода-вывода: устройство отключено или неисправно"},
    {1167, "устройство не подключено"},
    {1260, "доступ запрещён политикой системы"},
    {1314, "у пользователя нет нужных прав"},
    {1460, "время ожидания истекло"},
    {1617, "устройство удалено из системы"},
};

QString windowsText(int error) {
#ifdef Q_OS_WIN
    wchar_t* text = nullptr;
    const DWORD length = ::FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, DWORD(error), 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    QString words;
    if (length > 0 && text)
        words = QString::fromWCharArray(text, int(length)).trimmed();
    ::LocalFree(text);
    return words;
#else
    Q_UNUSED(error);
    return {};
#endif
}

} // namespace

QString fromWindowsError(int error) {
    for (const WindowsReason& entry : windowsReasons) {
        if (entry.error == error)
            return QString::fromUtf8(entry.text);
    }
    const QString text = windowsText(error);
    if (text.isEmpty())
        return QStringLiteral("ошибка Windows %1").arg(error);
    return QStringLiteral("ошибка Windows %1 (%2)").arg(error).arg(text);
}

QString fromSystemError(int error) {
#ifdef Q_OS_WIN
    return fromWindowsError(error);
#else
    return fromErrno(error);
#endif
}

} // namespace reasons
