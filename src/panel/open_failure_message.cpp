// SPDX-License-Identifier: MIT
#include "open_failure_message.h"

#include "reasons/reasons.h"
#include "serial/serial_line.h"

#include <QDir>
#include <QFileInfo>

#ifndef Q_OS_WIN
#include <sys/stat.h>
#endif

#include <cerrno>

namespace panel {
namespace {

using serial::OpenCause;

// What to do when there is no device behind the port: link it to one of those that are there.
// A link that already leads to a device that is gone is never proposed again: with another
// device there, the link is pointed at it; with none, the adapter is missing.
QString linkHint(const OpenAttempt& attempt, const serial::OpenResult& result, bool replacing) {
#ifdef Q_OS_WIN
    Q_UNUSED(replacing);
    Q_UNUSED(result);
    return QStringLiteral("Проверьте, что адаптер подключён и в системе есть порт %1.")
        .arg(attempt.portName);
#else
    // The link's own path, for example COM2 inside linkFolder, is the last argument of the
    // proposed command.
    const QString link = QDir(attempt.linkFolder).filePath(attempt.portName);
    // An existing link needs -f to be replaced, and -n so that ln replaces the link itself even
    // when it leads to a directory. Where no link exists yet, plain -s is enough and overwrites
    // nothing.
    const QString command = replacing ? QStringLiteral("ln -sfn") : QStringLiteral("ln -s");
    QStringList others = attempt.devices;
    // The device is compared both as the link spells it and as its resolved path. With a link to
    // /dev/ttyUSB0 and the devices /dev/ttyUSB0 and /dev/ttyUSB1, only /dev/ttyUSB1 is left to
    // propose.
    if (replacing)
        others.removeIf([&result](const QString& device) {
            return device == result.linkTarget || device == result.resolvedPath;
        });
    // The dangling link is already in place, so plugging the adapter in is the whole remedy and no
    // command is given. This test must stand before the next one, which would also match an empty
    // list.
    if (others.isEmpty() && replacing && result.cause == OpenCause::DanglingLink)
        return QStringLiteral("Адаптер последовательного порта не подключён: в системе нет ни "
                              "/dev/ttyUSB*, ни /dev/ttyACM*. Подключите адаптер и откройте "
                              "порт снова.");
    // No device is there to name, so the command shows /dev/ttyUSB0 as the example target.
    if (others.isEmpty())
        return QStringLiteral("Адаптер последовательного порта не подключён: в системе нет ни "
                              "/dev/ttyUSB*, ни /dev/ttyACM*. Подключите адаптер и свяжите порт "
                              "с ним:\n%1 /dev/ttyUSB0 %2")
            .arg(command, link);
    // The list is not empty here, which first() requires. The operator sees every candidate, and
    // the first one fills the sample command.
    return QStringLiteral("Последовательные устройства в системе:\n  %1\nСвяжите порт с нужным, "
                          "например:\n%2 %3 %4")
        .arg(others.join(QStringLiteral("\n  ")), command, others.first(), link);
#endif
}

#ifndef Q_OS_WIN
// As ls shows it: crw-rw----.
QString modeText(unsigned mode) {
    QString text;
    // The file type is a field of several bits, not separate flags, so it is masked out and
    // compared as a whole.
    switch (mode & S_IFMT) {
    case S_IFCHR:
        text += u'c';
        break;
    case S_IFBLK:
        text += u'b';
        break;
    case S_IFDIR:
        text += u'd';
        break;
    default:
        text += u'-';
        break;
    }
    const char letters[] = "rwx";
    // Bit 8 is the owner's read right and bit 0 the others' execute right; (8 - bit) % 3 picks the
    // letter. A character device with mode 0660 has bits 8, 7, 5 and 4 set and gives crw-rw----.
    for (int bit = 8; bit >= 0; --bit)
        text += (mode & (1u << bit)) ? QChar::fromLatin1(letters[(8 - bit) % 3]) : QChar(u'-');
    return text;
}
#endif

QString accessReason(const serial::OpenResult& result) {
    // The leading blank belongs to the path, so an unknown path leaves no stray blank in the
    // sentence.
    const QString device =
        result.resolvedPath.isEmpty() ? QString() : QStringLiteral(" ") + result.resolvedPath;
#ifdef Q_OS_WIN
    return QStringLiteral("нет прав доступа к устройству%1").arg(device);
#else
    // A real mode carries its file type bits and is not zero, so zero stands for a mode that is
    // not known; the owner and group are then left out too.
    if (result.deviceMode == 0)
        return QStringLiteral("нет прав доступа к устройству%1").arg(device);
    return QStringLiteral("нет прав доступа к устройству%1 (%2 %3 %4)")
        .arg(device, modeText(result.deviceMode), result.deviceOwner, result.deviceGroup);
#endif
}

// The remedy that helps: a group is joined only when that group may open the device.
QString accessHint(const serial::OpenResult& result) {
#ifdef Q_OS_WIN
    Q_UNUSED(result);
    return QStringLiteral("Доступ к порту ограничивает политика системы: обратитесь к "
                          "администратору.");
#else
    // Without a mode there is nothing to derive a remedy from, so the advice stays general.
    if (result.deviceMode == 0)
        return QStringLiteral("Проверьте права на папку ссылки и на устройство.");
    const unsigned readWrite = S_IRUSR | S_IWUSR;
    // Shifting the owner's 0600 gives 0060 for the group and 0006 for the others. Both bits must
    // be set: mode 0660 passes for the group, while 0640 does not, since the port needs reading
    // and writing.
    const bool groupMay = (result.deviceMode & (readWrite >> 3)) == (readWrite >> 3);
    const bool othersMay = (result.deviceMode & (readWrite >> 6)) == (readWrite >> 6);
    const QString& group = result.deviceGroup;
    // Joining root's group is not proposed, even when that group may open the device; such a
    // device goes on to the checks below.
    if (groupMay && !result.deviceGroupIsRoot) {
        // A session keeps the groups it had at login, so a membership added later needs a new
        // login.
        if (result.userInDeviceGroup)
            return QStringLiteral("Пользователь уже в группе %1, но этот сеанс начат раньше: "
                                  "войдите в систему заново.")
                .arg(group);
        return QStringLiteral("Устройство открывает группа %1: добавьте в неё пользователя "
                              "(sudo usermod -aG %1 $USER) и войдите в систему заново.")
            .arg(group);
    }
    // The mode alone would let the user in, as with root:root and 0666, so changing rights or
    // groups would not help.
    if (othersMay)
        return QStringLiteral("Права устройства открывают его всем, а система всё же отказала: "
                              "доступ ограничивает её политика безопасности. Обратитесь к "
                              "администратору.");
    // What is left is a device whose mode keeps the user out and whose group is no remedy. For
    // root:root with 0660 the text names both the owner and the group.
    const QString who =
        groupMay ? QStringLiteral("владелец %1 и группа %2").arg(result.deviceOwner, group)
                 : QStringLiteral("владелец %1").arg(result.deviceOwner);
    // udev names a device by its path under /dev.
    const QString name = result.resolvedPath.startsWith(QLatin1String("/dev/"))
                             ? result.resolvedPath.mid(5)
                             : QFileInfo(result.resolvedPath).fileName();
    return QStringLiteral("Открыть устройство может только %1. Доступ даёт администратор "
                          "правилом udev, например строкой в файле "
                          "/etc/udev/rules.d/70-serial.rules:\n"
                          "KERNEL==\"%2\", GROUP=\"dialout\", MODE=\"0660\"\n"
                          "затем адаптер подключают заново, а пользователя добавляют в группу "
                          "dialout.")
        .arg(who, name);
#endif
}

// The system's reason in brackets, when it says more than the panel's own words.
QString withSystemReason(const QString& reason, int systemError) {
    // Zero means that the system gave no error number, and the reason stands without brackets.
    if (systemError == 0)
        return reason;
    return QStringLiteral("%1 (%2)").arg(reason, reasons::fromSystemError(systemError));
}

} // namespace

// Each cause sets a reason and usually a hint, which are joined at the end; causes that need no
// device or path in the text return early. An empty string means that there is nothing to tell the
// operator.
QString openFailureMessage(const serial::OpenResult& result, const OpenAttempt& attempt) {
    const QString& port = attempt.portName;
    QString reason;
    QString hint;
    // There is no default label, so a compiler that checks switches over enumerations can point
    // out a cause that is not handled here.
    switch (result.cause) {
    case OpenCause::None:
    case OpenCause::AlreadyOpen:
        return {};
    case OpenCause::NoPortChosen:
        return QStringLiteral(
            "Порт не открыт: порт не выбран. Выберите порт в списке «COM - порт».");
    case OpenCause::InvalidSettings:
        reason = QStringLiteral("скорость «%1» не является целым положительным числом")
                     .arg(attempt.baudText);
        hint = QStringLiteral("Выберите скорость из списка.");
        break;
    case OpenCause::DeviceMissing:
        reason = QStringLiteral("устройство не найдено");
        // No link is to be replaced here, so the hint proposes creating one and leaves no device
        // out.
        hint = linkHint(attempt, result, false);
        break;
    case OpenCause::DanglingLink:
        reason = QStringLiteral("устройство не найдено: ссылка ведёт на %1, а его нет")
                     .arg(result.linkTarget);
        hint = linkHint(attempt, result, true);
        break;
    case OpenCause::DeviceGone:
        reason = QStringLiteral("устройство отключилось при открытии");
        hint = QStringLiteral("Проверьте подключение адаптера и откройте порт снова.");
        break;
    case OpenCause::AccessDenied:
        reason = accessReason(result);
        hint = accessHint(result);
        break;
    case OpenCause::LockFolderNotWritable:
        reason = QStringLiteral("негде создать файл блокировки порта (%1 недоступна для записи)")
                     .arg(result.lockFile);
        hint = QStringLiteral("Проверьте права на папку блокировок.");
        break;
    case OpenCause::LockLeftByAnotherUser:
        reason =
            QStringLiteral("файл блокировки %1 оставлен другим пользователем").arg(result.lockFile);
        hint = QStringLiteral("Если порт никем не используется, удалите этот файл от имени "
                              "администратора.");
        break;
    case OpenCause::LockedByProcess:
        // The lock's holder is compared with this panel's own process id, so that the operator is
        // not sent looking for another program when the panel itself holds the device.
        if (result.lockOwner == attempt.ownProcess) {
            reason = QStringLiteral("устройство %1 занято: его уже открыла эта панель")
                         .arg(result.resolvedPath);
            hint = QStringLiteral("Закройте порт, открытый на том же устройстве.");
        } else {
            reason = QStringLiteral("устройство занято другой программой (процесс %1)")
                         .arg(result.lockOwner);
            hint = QStringLiteral("Закройте программу, которая использует порт.");
        }
        break;
    case OpenCause::InUse:
        reason = QStringLiteral("устройство занято другой программой");
        hint = QStringLiteral("Закройте программу, которая использует порт.");
        break;
    case OpenCause::NotSerialDevice:
        // The resolved path names what was really reached; the path as it was opened serves when
        // there is none.
        reason = QStringLiteral("%1 — не последовательный порт")
                     .arg(result.resolvedPath.isEmpty() ? result.devicePath : result.resolvedPath);
        // The port's link leads to something unsuitable, so it is to be pointed elsewhere, and the
        // present target is left out of the proposals.
        hint = linkHint(attempt, result, true);
        break;
    case OpenCause::SettingsRefused:
        reason = withSystemReason(QStringLiteral("устройство не принимает параметры линии «%1»")
                                      .arg(attempt.lineSettings),
                                  result.systemError);
        hint = QStringLiteral("Выберите другую скорость.");
        break;
    case OpenCause::Other:
        // No remedy is known for this cause, so the hint stays empty and the message is a single
        // line.
        reason = result.systemError ? reasons::fromSystemError(result.systemError)
                                    : QStringLiteral("ошибка устройства");
        break;
    }
    // All three values go into one arg() call, which replaces them in a single pass: a percent
    // sign and digit inside a path or a reason is not taken for a placeholder.
    QString message =
        QStringLiteral("Порт %1 (%2) не открыт: %3.").arg(port, result.devicePath, reason);
    if (!hint.isEmpty())
        message += u'\n' + hint;
    return message;
}

// Returns only the reason, without the port's name or a hint. A removed device and a hang-up have
// fixed words; any other loss is told by its system error, or in general words when that number is
// zero.
QString lossReason(const serial::LossReason& reason) {
    switch (reason.kind) {
    case serial::LossKind::Removed:
        return QStringLiteral("устройство отключено (адаптер вынут из разъёма?)");
    case serial::LossKind::HungUp:
        return QStringLiteral("линия разорвана: устройство на другом конце закрыто");
    case serial::LossKind::Other:
        break;
    }
    return reason.systemError ? reasons::fromSystemError(reason.systemError)
                              : QStringLiteral("ошибка устройства");
}

} // namespace panel
