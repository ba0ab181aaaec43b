// SPDX-License-Identifier: MIT
// Windows error codes, as the panel tells them: the cause of a failed open, the kind of a lost
// device, and the Russian reason, by what the code means for a serial port (never through the
// errno table, where 21 would read as "a folder" and 5 as an input-output error).

#include "reasons/reasons.h"
#include "serial/windows_errors.h"

#include <QTest>

using serial::LossKind;
using serial::OpenCause;

// Lets the enums travel through QVariant, which the test table's columns and QFETCH rely on.
Q_DECLARE_METATYPE(serial::OpenCause)
Q_DECLARE_METATYPE(serial::LossKind)

class WindowsErrorsTest : public QObject {
    Q_OBJECT
private slots:
    void codes_data();
    void codes();
    void unknownCodeIsNamedByNumber();
};

// One code can mean different things by the moment it comes, hence three expectations per row.
// Code 21 is a missing device when the open itself fails, a device that has gone when a later call
// on the port fails, and a removal when a read or write does.
void WindowsErrorsTest::codes_data() {
    QTest::addColumn<int>("error");
    QTest::addColumn<OpenCause>("atOpen");    // CreateFileW failed with it
    QTest::addColumn<OpenCause>("afterOpen"); // GetCommState, SetCommState or PurgeComm did
    QTest::addColumn<LossKind>("loss");       // a read or write of an open port did
    QTest::addColumn<QString>("reason");

    // The reasons are Russian text in plain string literals, so they are decoded explicitly as
    // UTF-8.
    const auto row = [](const char* name, int error, OpenCause atOpen, OpenCause afterOpen,
                        LossKind loss, const char* reason) {
        QTest::newRow(name) << error << atOpen << afterOpen << loss << QString::fromUtf8(reason);
    };
    row("file not found: no such port", 2, OpenCause::DeviceMissing, OpenCause::DeviceMissing,
        LossKind::Removed, "нет такого устройства");
    // Codes 2 and 3 share their open causes and their reason but differ as a loss: only 2 counts
    // as a removal.
    row("path not found", 3, OpenCause::DeviceMissing, OpenCause::DeviceMissing, LossKind::Other,
        "нет такого устройства");
    // Code 5 means a port in use at either stage of opening, yet on a port already open it is read
    // as the adapter being removed.
    row("access denied: held by another program", 5, OpenCause::InUse, OpenCause::InUse,
        LossKind::Removed, "нет доступа: порт открыт другой программой");
    row("sharing violation", 32, OpenCause::InUse, OpenCause::InUse, LossKind::Other,
        "порт занят другой программой");
    row("busy", 170, OpenCause::InUse, OpenCause::InUse, LossKind::Other,
        "устройство занято другой программой");
    row("not ready: the adapter went away", 21, OpenCause::DeviceMissing, OpenCause::DeviceGone,
        LossKind::Removed, "устройство не готово: адаптер отключён");
    row("bad command: usbser after a pull", 22, OpenCause::DeviceMissing, OpenCause::DeviceGone,
        LossKind::Removed, "устройство не принимает команду: адаптер отключён или неисправен");
    row("general failure", 31, OpenCause::DeviceMissing, OpenCause::DeviceGone, LossKind::Removed,
        "устройство не работает: адаптер отключён или неисправен");
    row("device no longer there", 55, OpenCause::DeviceMissing, OpenCause::DeviceGone,
        LossKind::Removed, "устройство больше не доступно: адаптер отключён");
    row("device not connected", 1167, OpenCause::DeviceMissing, OpenCause::DeviceGone,
        LossKind::Removed, "устройство не подключено");
    row("device removed", 1617, OpenCause::DeviceMissing, OpenCause::DeviceGone, LossKind::Removed,
        "устройство удалено из системы");
    row("input-output error", 1117, OpenCause::DeviceMissing, OpenCause::DeviceGone,
        LossKind::Removed, "ошибка ввода-вывода: устройство отключено или неисправно");
    row("refused by the system's policy", 1260, OpenCause::AccessDenied, OpenCause::AccessDenied,
        LossKind::Other, "доступ запрещён политикой системы");
    row("privilege not held", 1314, OpenCause::AccessDenied, OpenCause::AccessDenied,
        LossKind::Other, "у пользователя нет нужных прав");
    // The open itself says little with code 1, so the cause is Other; from a call after the open
    // it shows that no serial port is there, and the cause becomes DeviceMissing.
    row("a name with no port behind it", 1, OpenCause::Other, OpenCause::DeviceMissing,
        LossKind::Other, "устройство не выполняет эту операцию: это не последовательный порт");
    // Codes 87 and 995 count as refused settings only after the open succeeded, since no settings
    // have been applied before that.
    row("rate refused", 87, OpenCause::Other, OpenCause::SettingsRefused, LossKind::Other,
        "недопустимый параметр");
    row("aborted", 995, OpenCause::Other, OpenCause::SettingsRefused, LossKind::Other,
        "операция прервана");
}

void WindowsErrorsTest::codes() {
    QFETCH(int, error);
    QFETCH(OpenCause, atOpen);
    QFETCH(OpenCause, afterOpen);
    QFETCH(LossKind, loss);
    QFETCH(QString, reason);
    // The flag tells the stage: true for the open call itself, false for the calls that follow on
    // the opened port.
    QCOMPARE(serial::openCauseOfWindowsError(error, true), atOpen);
    QCOMPARE(serial::openCauseOfWindowsError(error, false), afterOpen);
    QCOMPARE(serial::lossKindOfWindowsError(error), loss);
    QCOMPARE(reasons::fromWindowsError(error), reason);
#ifdef Q_OS_WIN
    // Only on Windows are the system's own error numbers these codes, so only there must the
    // general lookup give the same reason.
    QCOMPARE(reasons::fromSystemError(error), reason);
#endif
}

// A code outside the table falls back to Other, both as an open cause and as a loss. Its reason
// must begin with the number, so that the user can still look it up; only the beginning is
// compared, which leaves room for further text.
void WindowsErrorsTest::unknownCodeIsNamedByNumber() {
    const QString reason = reasons::fromWindowsError(12345);
    QVERIFY2(reason.startsWith(QStringLiteral("ошибка Windows 12345")), qPrintable(reason));
    QCOMPARE(serial::openCauseOfWindowsError(12345, true), OpenCause::Other);
    QCOMPARE(serial::lossKindOfWindowsError(12345), LossKind::Other);
}

// No window is needed, so the test runs without a display.
QTEST_GUILESS_MAIN(WindowsErrorsTest)
#include "test_windows_errors.moc"
