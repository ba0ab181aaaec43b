// SPDX-License-Identifier: MIT
// The operator's messages about the port, from every cause the serial layer tells apart: what
// happened in Russian, the system's reason only where it adds something, and a hint that fits.

#include "panel/open_failure_message.h"
#include "pseudo_terminal.h"
#include "serial/serial_line.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <cerrno>

#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using serial::LossKind;
using serial::OpenCause;

namespace {

// A result as for a port link COM3 that leads to /dev/ttyUSB1. The error number, lock and device
// fields keep their defaults, and a test sets those its cause needs.
serial::OpenResult failed(OpenCause cause) {
    serial::OpenResult result;
    result.cause = cause;
    result.devicePath = QStringLiteral("/home/me/Documents/Projects/COM3");
    result.resolvedPath = QStringLiteral("/dev/ttyUSB1");
    return result;
}

// Filled by position, so the order must follow the fields of OpenAttempt. The last value is the
// panel's own process id: a lock owner of 4242 means that this panel holds the port. The full line
// settings and the bare rate are separate, because different messages quote them.
panel::OpenAttempt attempt(QStringList devices = {}) {
    return {QStringLiteral("COM3"), QStringLiteral("9600,N,8,1"),
            QStringLiteral("9600"), QStringLiteral("/home/me/Documents/Projects"),
            std::move(devices),     4242};
}

// Must stay equal to devicePath in failed() and to the folder and name in attempt(): the start of
// a message and the ln commands are compared with it.
const QString portLink = QStringLiteral("/home/me/Documents/Projects/COM3");

// The message names the port and its link first, says every expected part and none of the
// absent ones.
void expectMessage(const QString& message, const QStringList& expected, const QStringList& absent) {
    // QVERIFY2 returns from this helper alone and not from the test that called it, so the tests
    // call it as their last step.
    QVERIFY2(message.startsWith(QStringLiteral("Порт COM3 (") + portLink + u')'),
             qPrintable(message));
    for (const QString& part : expected)
        QVERIFY2(message.contains(part), qPrintable(message + QStringLiteral("\nlacks: ") + part));
    for (const QString& part : absent)
        QVERIFY2(!message.contains(part), qPrintable(message + QStringLiteral("\nhas: ") + part));
}

} // namespace

// Most of these tests fill in a result by hand and check the text made from it, so they need no
// device. accessDeniedOnARealDevice() instead takes its result from the serial layer, with a
// pseudo-terminal and a second process.
class PortMessagesTest : public QObject {
    Q_OBJECT
private slots:
    void openFailures_data();
    void openFailures();
    void missingDeviceNamesTheDevicesThatAreThere_data();
    void missingDeviceNamesTheDevicesThatAreThere();
    void accessDenied_data();
    void accessDenied();
    void accessDeniedOnARealDevice_data();
    void accessDeniedOnARealDevice();
    void losses_data();
    void losses();
};

void PortMessagesTest::openFailures_data() {
    QTest::addColumn<int>("cause");
    QTest::addColumn<int>("systemError");
    QTest::addColumn<qint64>("lockOwner");
    QTest::addColumn<QStringList>("expected");
    QTest::addColumn<QStringList>("absent");
    // Takes typed arguments and stores them in column order. The cause goes in as an int, so the
    // enum needs no registration with Qt's meta-types, and a plain 977 becomes the qint64 that the
    // lockOwner column requires.
    auto row = [](const char* name, OpenCause cause, int error, qint64 owner, QStringList expected,
                  QStringList absent = {}) {
        QTest::newRow(name) << int(cause) << error << owner << expected << absent;
    };
    // The hint is to point the link elsewhere. Talk of speed or line settings would mislead here,
    // so it must be absent.
    row("not a serial device", OpenCause::NotSerialDevice, ENOTTY, 0,
        {"не последовательный порт", "ln -sfn"}, {"скорость", "параметры линии"});
    row("locked by another process", OpenCause::LockedByProcess, 0, 977,
        {"занято другой программой (процесс 977)", "Закройте программу"});
    // The owner equals the process id in attempt(), so the message must not send the operator
    // looking for another program.
    row("locked by this panel", OpenCause::LockedByProcess, 0, 4242,
        {"занято: его уже открыла эта панель"}, {"другой программой"});
    // No owner is known in this case, so no process number is expected.
    row("in use", OpenCause::InUse, EBUSY, 0, {"занято другой программой"});
    // The device itself is free: the fault lies with the lock folder, and the message must not
    // call the port busy.
    row("lock folder not writable", OpenCause::LockFolderNotWritable, EACCES, 0,
        {"файл блокировки", "/var/lock"}, {"занято"});
    row("lock left by another user", OpenCause::LockLeftByAnotherUser, EPERM, 0,
        {"оставлен другим пользователем", "/var/lock/LCK..ttyUSB1"}, {"занято"});
    // openFailures() puts "Input/output error" into the detail of its results, so this row proves
    // that the detail is left out where the cause says enough.
    row("device gone while opening", OpenCause::DeviceGone, EIO, 0, {"отключилось при открытии"},
        {"Input/output"});
    row("line settings refused", OpenCause::SettingsRefused, EINVAL, 0,
        {"не принимает параметры линии «9600,N,8,1»", "Выберите другую скорость"});
    row("baud rate not a number", OpenCause::InvalidSettings, 0, 0,
        {"скорость «9600» не является целым"});
    // With an error number set, some reason must follow the colon, but neither the general "ошибка
    // устройства" nor the raw detail text. The next row has no error number and gets the general
    // wording.
    row("other, with the system's reason", OpenCause::Other, EIO, 0, {"не открыт: "},
        {"ошибка устройства", "Input/output error"});
    row("other, without one", OpenCause::Other, 0, 0, {"ошибка устройства"});
}

void PortMessagesTest::openFailures() {
    QFETCH(int, cause);
    QFETCH(int, systemError);
    QFETCH(qint64, lockOwner);
    QFETCH(QStringList, expected);
    QFETCH(QStringList, absent);
    serial::OpenResult result = failed(OpenCause(cause));
    result.systemError = systemError;
    result.lockOwner = lockOwner;
    // For a folder that cannot be written the path is the folder itself, otherwise the lock file
    // inside it. The rows look for these paths in the message.
    result.lockFile = OpenCause(cause) == OpenCause::LockFolderNotWritable
                          ? QStringLiteral("/var/lock")
                          : QStringLiteral("/var/lock/LCK..ttyUSB1");
    // Set whatever the cause, so that the rows which forbid this text have something to catch.
    result.detail = QStringLiteral("Input/output error");
    const QString message = panel::openFailureMessage(result, attempt());
    expectMessage(message, expected, absent);
}

void PortMessagesTest::missingDeviceNamesTheDevicesThatAreThere_data() {
    QTest::addColumn<bool>("dangling");
    QTest::addColumn<QString>("target"); // where the link leads
    QTest::addColumn<QStringList>("devices");
    QTest::addColumn<QStringList>("listed");
    QTest::addColumn<QString>("command"); // how the message ends; empty for no command at all
    const QString gone = QStringLiteral("/dev/ttyUSB7");
    // The order counts: the commands expected below offer the first device that is not the link's
    // own missing target.
    const QStringList two{"/dev/serial/by-id/usb-FTDI_FT232R-if00-port0", "/dev/ttyUSB0"};
    // Nothing stands at the port's path, so a plain ln -s is enough. Where a dangling link is in
    // the way, as in the next row, ln -s would fail because the name exists, and -sfn replaces it.
    QTest::newRow("nothing at the path, two devices")
        << false << gone << two << two << "ln -s " + two.first() + ' ' + portLink;
    QTest::newRow("link to nothing, two devices")
        << true << gone << two << two << "ln -sfn " + two.first() + ' ' + portLink;
    // With no device to offer, the command falls back on /dev/ttyUSB0 as an example.
    QTest::newRow("nothing at the path, no device")
        << false << gone << QStringList() << QStringList() << "ln -s /dev/ttyUSB0 " + portLink;
    // The adapter the link leads to is unplugged, and no other is there: linking the port to
    // where it leads already would change nothing.
    QTest::newRow("link to an adapter that is gone, no device")
        << true << "/dev/ttyUSB0" << QStringList() << QStringList() << QString();
    // A name the system still lists for the device that is gone is not offered.
    QTest::newRow("link to a device that is gone, still listed alone")
        << true << two.first() << QStringList{two.first()} << QStringList() << QString();
    // The first name is the missing target itself, so it is neither listed nor offered, and the
    // command takes the other one.
    QTest::newRow("link to a device that is gone, still listed with another")
        << true << two.first() << two << QStringList{two.last()}
        << "ln -sfn " + two.last() + ' ' + portLink;
}

void PortMessagesTest::missingDeviceNamesTheDevicesThatAreThere() {
    QFETCH(bool, dangling);
    QFETCH(QString, target);
    QFETCH(QStringList, devices);
    QFETCH(QStringList, listed);
    QFETCH(QString, command);
    serial::OpenResult result =
        failed(dangling ? OpenCause::DanglingLink : OpenCause::DeviceMissing);
    result.linkTarget = target;
    // Replaces the /dev/ttyUSB1 set by failed(), which would otherwise describe a device that this
    // case does not have.
    result.resolvedPath = dangling ? target : QString();
    const QString message = panel::openFailureMessage(result, attempt(devices));
    QVERIFY2(message.contains(u"устройство не найдено"), qPrintable(message));
    // "ln -s" is also the beginning of "ln -sfn", so this one check rules out both forms. In the
    // other branch endsWith() requires the command to be the last thing in the message, without
    // even a full stop after it.
    if (command.isEmpty())
        QVERIFY2(!message.contains(u"ln -s"), qPrintable(message));
    else
        QVERIFY2(message.endsWith(command), qPrintable(message));
    // A device must stand on a line of its own, indented by two spaces; the bare name could also
    // come from the command.
    for (const QString& device : listed)
        QVERIFY2(message.contains(QStringLiteral("\n  ") + device), qPrintable(message));
    if (listed.isEmpty())
        QVERIFY2(message.contains(u"не подключён"), qPrintable(message));
    if (dangling) {
        QVERIFY2(message.contains(QStringLiteral("ссылка ведёт на %1, а его нет").arg(target)),
                 qPrintable(message));
        // The space after %1 ends the name, so a longer path that merely begins with the target
        // does not match.
        QVERIFY2(!message.contains(QStringLiteral("ln -sfn %1 ").arg(target)), qPrintable(message));
    }
}

void PortMessagesTest::accessDenied_data() {
    QTest::addColumn<unsigned>("mode");
    QTest::addColumn<QString>("owner");
    QTest::addColumn<QString>("group");
    QTest::addColumn<bool>("inGroup"); // the account is in the group, the session not yet
    QTest::addColumn<QStringList>("expected");
    QTest::addColumn<QStringList>("absent");
    // The file type bits give the leading "c" in the listing, as in crw-rw----. A mode of 0 stands
    // for a device whose properties could not be read.
    const unsigned device = S_IFCHR;
    // 0660 lets the group read and write, so joining it is the remedy, and a udev rule is not
    // mentioned.
    QTest::newRow("the group may open it")
        << (device | 0660) << "root"
        << "dialout" << false
        << QStringList{"/dev/ttyUSB1 (crw-rw---- root dialout)", "группа dialout",
                       "usermod -aG dialout $USER", "войдите в систему заново"}
        << QStringList{"udev"};
    // Named from the device: not every system calls it dialout.
    QTest::newRow("a group of another name")
        << (device | 0660) << "root"
        << "uucp" << false << QStringList{"crw-rw---- root uucp", "usermod -aG uucp $USER"}
        << QStringList{"dialout", "udev"};
    // The account is in the group, but a running session keeps the groups it got at login. Another
    // usermod would change nothing; logging in again does.
    QTest::newRow("the account joined already")
        << (device | 0660) << "root"
        << "dialout" << true << QStringList{"уже в группе dialout", "войдите в систему заново"}
        << QStringList{"usermod", "udev"};
    // The KERNEL name in the suggested rule is the last part of resolvedPath, ttyUSB1, and not the
    // link's name COM3.
    QTest::newRow("only the owner")
        << (device | 0600) << "root"
        << "root" << false
        << QStringList{"/dev/ttyUSB1 (crw------- root root)", "только владелец root",
                       "правилом udev", "KERNEL==\"ttyUSB1\""}
        << QStringList{"usermod"};
    // 0640 gives the group reading alone. That does not count as access, so the case is handled
    // like 0600 and joining the group is not suggested.
    QTest::newRow("only the owner, the group may read")
        << (device | 0640) << "operator"
        << "dialout" << false
        << QStringList{"crw-r----- operator dialout", "только владелец operator", "udev"}
        << QStringList{"usermod"};
    // Joining root's group is no remedy to give.
    QTest::newRow("the owner and root's group")
        << (device | 0660) << "root"
        << "root" << false << QStringList{"только владелец root и группа root", "udev"}
        << QStringList{"usermod"};
    // The mode bits already admit everyone, so neither a group nor a udev rule can help; the
    // message points to a security policy instead.
    QTest::newRow("everyone, and still refused")
        << (device | 0666) << "root"
        << "root" << false << QStringList{"crw-rw-rw-", "политика безопасности"}
        << QStringList{"usermod", "udev"};
    // Without a mode there is nothing to list: the full stop follows the path directly, with no
    // brackets.
    QTest::newRow("device not seen")
        << 0u << ""
        << "" << false << QStringList{"нет прав доступа к устройству /dev/ttyUSB1."}
        << QStringList{"usermod", "udev"};
}

void PortMessagesTest::accessDenied() {
    QFETCH(unsigned, mode);
    QFETCH(QString, owner);
    QFETCH(QString, group);
    QFETCH(bool, inGroup);
    QFETCH(QStringList, expected);
    QFETCH(QStringList, absent);
    serial::OpenResult result = failed(OpenCause::AccessDenied);
    result.systemError = EACCES;
    result.deviceMode = mode;
    result.deviceOwner = owner;
    result.deviceGroup = group;
    // Derived from the name here, so the rows with group root need no column of their own for it.
    result.deviceGroupIsRoot = group == QLatin1String("root");
    result.userInDeviceGroup = inGroup;
    const QString message = panel::openFailureMessage(result, attempt());
    expectMessage(message, expected, absent);
}

void PortMessagesTest::accessDeniedOnARealDevice_data() {
    QTest::addColumn<int>("mode");
    QTest::addColumn<QString>("remedy");
    QTest::newRow("only the owner") << 0600 << "только владелец root";
    QTest::newRow("the group may open it") << 0660 << "usermod -aG tty $USER";
}

// The serial layer's own probe, through a link, by a user the device refuses: the message names
// the terminal behind the link as the system lists it.
void PortMessagesTest::accessDeniedOnARealDevice() {
    QFETCH(int, mode);
    QFETCH(QString, remedy);
    // Giving the terminal to root and switching to another user both need root's rights.
    if (::geteuid() != 0)
        QSKIP("only root can try a device as another user");
    PseudoTerminal terminal;
    QVERIFY(terminal.isValid());
    QTemporaryDir folder;
    // QTemporaryDir creates its folder for the owner alone. The child runs as another user and
    // must pass through it to follow the link; otherwise the refusal would come from the folder
    // and not from the device.
    QVERIFY(QFile::setPermissions(folder.path(), QFile::ReadOwner | QFile::WriteOwner |
                                                     QFile::ExeOwner | QFile::ReadOther |
                                                     QFile::ExeOther));
    QVERIFY(terminal.linkAsPort(folder.path(), 3));
    const group* ttyGroup = ::getgrnam("tty");
    if (!ttyGroup)
        QSKIP("this system has no tty group");
    const QByteArray device = QFile::encodeName(terminal.slavePath());
    // Owner, group and mode are set explicitly, because the message checked at the end spells out
    // all three.
    QVERIFY(::chown(device.constData(), 0, ttyGroup->gr_gid) == 0);
    QVERIFY(::chmod(device.constData(), mode) == 0);

    // The child is a copy of the test process, so a failed check there would not reach this one.
    // It sends its findings through the pipe, and the parent does the checking.
    int pipe[2];
    QVERIFY(::pipe(pipe) == 0);
    const pid_t child = ::fork();
    QVERIFY(child >= 0);
    if (child == 0) {
        ::close(pipe[0]);
        // Stays as it is if any of the three calls below fails. The parent then finds no cause
        // number at the start and the test fails.
        QByteArray told = "no user change";
        // The order matters: once the user id has changed, the process may no longer change its
        // groups. The supplementary groups are dropped too, since membership of tty would open a
        // device with mode 0660.
        if (::setgroups(0, nullptr) == 0 && ::setresgid(54321, 54321, 54321) == 0 &&
            ::setresuid(54321, 54321, 54321) == 0) {
            const QString link = QDir(folder.path()).filePath(QStringLiteral("COM3"));
            // Resolving comes first, because the probe needs both the link's path and the path of
            // the terminal behind it.
            const serial::OpenResult resolved = serial::resolveDevice(link);
            const serial::OpenResult probed =
                serial::probeDevice(resolved.devicePath, resolved.resolvedPath);
            // The first line carries the cause as a number, the rest is the message.
            told = QByteArray::number(int(probed.cause)) + '\n' +
                   panel::openFailureMessage(probed, attempt()).toUtf8();
        }
        // A short or failed write becomes exit status 1. The child leaves through _exit(), which
        // runs no destructors, so the temporary folder is not removed while the parent still uses
        // it.
        const ssize_t written = ::write(pipe[1], told.constData(), told.size());
        ::_exit(written == told.size() ? 0 : 1);
    }
    ::close(pipe[1]);
    QByteArray told;
    char buffer[4096];
    // read() returns 0 once all write ends are closed, which is why the parent has closed its own
    // above. Reading before waitpid() also keeps the child from blocking on a full pipe.
    for (ssize_t n; (n = ::read(pipe[0], buffer, sizeof buffer)) > 0;)
        told.append(buffer, n);
    ::close(pipe[0]);
    int status = 0;
    QCOMPARE(::waitpid(child, &status, 0), child);
    // A crash or an incomplete write in the child fails here, before its text is judged.
    QVERIFY(WIFEXITED(status) && WEXITSTATUS(status) == 0);

    const QString message = QString::fromUtf8(told);
    QVERIFY2(message.startsWith(QString::number(int(OpenCause::AccessDenied)) + u'\n'),
             qPrintable(message));
    const QString modeShown =
        mode == 0600 ? QStringLiteral("crw-------") : QStringLiteral("crw-rw----");
    // The path must be the terminal's own, not the link's, and the listing must show the mode set
    // by chmod().
    QVERIFY2(message.contains(QStringLiteral("нет прав доступа к устройству %1 (%2 root tty)")
                                  .arg(terminal.slavePath(), modeShown)),
             qPrintable(message));
    QVERIFY2(message.contains(remedy), qPrintable(message));
}

void PortMessagesTest::losses_data() {
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("systemError");
    QTest::addColumn<QString>("expected");
    QTest::newRow("removed") << int(LossKind::Removed) << 0 << "устройство отключено";
    QTest::newRow("hung up") << int(LossKind::HungUp) << 0 << "линия разорвана";
    // No fixed text is expected: an empty string here makes losses() check that the reason is not
    // the general one.
    QTest::newRow("write error") << int(LossKind::Other) << EIO << "";
    QTest::newRow("unknown") << int(LossKind::Other) << 0 << "ошибка устройства";
}

void PortMessagesTest::losses() {
    QFETCH(int, kind);
    QFETCH(int, systemError);
    QFETCH(QString, expected);
    // The third field is the system's own text, given in all the rows so that its absence from the
    // reason can be checked.
    const QString reason = panel::lossReason(
        {LossKind(kind), systemError, QStringLiteral("Inappropriate ioctl for device")});
    QVERIFY(!reason.isEmpty());
    // The system's own words never stand in for the reason: they may be stale.
    QVERIFY2(!reason.contains(u"ioctl"), qPrintable(reason));
    if (!expected.isEmpty())
        QVERIFY2(reason.contains(expected), qPrintable(reason));
    else
        QVERIFY2(!reason.contains(u"ошибка устройства"), qPrintable(reason));
}

QTEST_GUILESS_MAIN(PortMessagesTest)
#include "test_port_messages.moc"
