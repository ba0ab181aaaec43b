#include "open_failure_message.h"

#include "serial/serial_line.h"

#include <QDir>

namespace panel {

QString openFailureMessage(const serial::OpenResult& result, const OpenAttempt& attempt) {
    using serial::OpenFailure;
    const QString& port = attempt.portName;
    const QString& settingsText = attempt.lineSettings;
    QString reason;
    QString hint;
    switch (result.failure) {
    case OpenFailure::None:
    case OpenFailure::AlreadyOpen:
        return {};
    case OpenFailure::NoPortChosen:
        return QStringLiteral(
            "Порт не открыт: порт не выбран. Выберите порт в списке «COM - порт».");
    case OpenFailure::InvalidSettings:
        reason = QStringLiteral("скорость «%1» не является целым положительным числом")
                     .arg(attempt.baudText);
        hint = QStringLiteral("Выберите скорость из списка.");
        break;
    case OpenFailure::DeviceNotFound:
        reason = QStringLiteral("устройство не найдено");
#ifdef Q_OS_WIN
        hint =
            QStringLiteral("Проверьте, что адаптер подключён и в системе есть порт %1.").arg(port);
#else
        hint = QStringLiteral("Подключите адаптер или свяжите порт с устройством:\n"
                              "ln -s /dev/ttyUSB0 %1")
                   .arg(QDir(attempt.linkFolder).filePath(port));
#endif
        break;
    case OpenFailure::PermissionDenied:
        reason = QStringLiteral("нет прав доступа к устройству");
#ifndef Q_OS_WIN
        hint = QStringLiteral("Добавьте пользователя в группу dialout (sudo usermod -aG dialout "
                              "$USER) и войдите в систему заново.");
#endif
        break;
    case OpenFailure::Busy:
        reason = QStringLiteral("устройство занято другой программой");
        hint = QStringLiteral("Закройте программу, которая использует порт.");
        break;
    case OpenFailure::SettingsRefused:
        reason = QStringLiteral("устройство не принимает параметры линии «%1»").arg(settingsText);
        hint = QStringLiteral("Выберите другую скорость.");
        break;
    case OpenFailure::Other:
        reason = QStringLiteral("ошибка устройства");
        break;
    }
    QString message =
        QStringLiteral("Порт %1 (%2) не открыт: %3.").arg(port, result.devicePath, reason);
    if (!result.detail.isEmpty())
        message += QStringLiteral("\nСообщение системы: %1").arg(result.detail);
    if (!hint.isEmpty())
        message += u'\n' + hint;
    return message;
}

} // namespace panel
