// SPDX-License-Identifier: MIT
// The serial device on Windows. The port's state is checked as it is built from whatever the
// driver held; the rest runs against COM1 (opened by the serial layer, and by the motion engine
// for a loss while nothing is sent) and COM3 as tests/windows/wine_ports.py maps them
// under wine (COM1 a pseudo-terminal whose far end it serves through PANEL_FAR_END, COM3
// nothing), and is skipped without it.

#include "motion/motion_engine.h"
#include "serial/comm_state_windows.h"
#include "serial/device.h"
#include "serial/serial_line.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTest>

#include <cstring>

using namespace serial;

namespace {

QString farEnd() {
    return QDir::fromNativeSeparators(qEnvironmentVariable("PANEL_FAR_END"));
}

// Asks the far end for something through a file, and waits until it has done it.
bool askFarEnd(const QString& name, const QByteArray& content = {}) {
    const QString path = QDir(farEnd()).filePath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size())
        return false;
    file.close();
    return QTest::qWaitFor([&] { return !QFile::exists(path); }, 20000);
}

LineSettings design() {
    return *LineSettings::withRate(u"9600");
}

} // namespace

class WindowsDeviceTest : public QObject {
    Q_OBJECT
private slots:
    void stateIsSetWhole();
    void portIsOpenedWithTheLinuxLine();
    void writesNeverWait();
    void bytesLeftBeforeTheOpenAreDropped();
    void portWithNothingBehindItIsMissing();
    void deviceLostWhileIdleIsNoticed();
};

void WindowsDeviceTest::stateIsSetWhole() {
    // A driver's state with every flag raised, as another program may have left it.
    DCB inherited;
    std::memset(&inherited, 0xff, sizeof inherited);
    const DCB state = commStateFor(inherited, *LineSettings::withRate(u"19200"));
    QCOMPARE(state.DCBlength, DWORD(sizeof(DCB)));
    QCOMPARE(state.BaudRate, DWORD(19200));
    QCOMPARE(int(state.ByteSize), 8);
    QCOMPARE(int(state.Parity), NOPARITY);
    QCOMPARE(int(state.StopBits), ONESTOPBIT);
    QCOMPARE(state.fBinary, DWORD(TRUE));
    QCOMPARE(state.fParity, DWORD(FALSE));
    QCOMPARE(state.fOutxCtsFlow, DWORD(FALSE));
    QCOMPARE(state.fOutxDsrFlow, DWORD(FALSE));
    QCOMPARE(state.fDsrSensitivity, DWORD(FALSE));
    QCOMPARE(state.fOutX, DWORD(FALSE));
    QCOMPARE(state.fInX, DWORD(FALSE));
    QCOMPARE(state.fErrorChar, DWORD(FALSE));
    QCOMPARE(state.fNull, DWORD(FALSE));
    QCOMPARE(state.fAbortOnError, DWORD(FALSE));
    QCOMPARE(state.fDtrControl, DWORD(DTR_CONTROL_ENABLE));
    QCOMPARE(state.fRtsControl, DWORD(RTS_CONTROL_ENABLE));

    // All zero would be no time-out at all, a write that waits as long as the adapter does.
    const COMMTIMEOUTS timeouts = commTimeouts();
    QCOMPARE(timeouts.ReadIntervalTimeout, MAXDWORD);
    QCOMPARE(timeouts.ReadTotalTimeoutConstant, DWORD(0));
    QVERIFY(timeouts.WriteTotalTimeoutConstant > 0 || timeouts.WriteTotalTimeoutMultiplier > 0);
}

void WindowsDeviceTest::portIsOpenedWithTheLinuxLine() {
    if (farEnd().isEmpty())
        QSKIP("no far end: run under tests/windows/wine_ports.py");
    std::optional<Device::Failure> failure;
    Device device = Device::open(QStringLiteral("COM1"), design(), {}, &failure);
    QVERIFY2(!failure, failure ? qPrintable(QString::number(failure->systemError)) : "");
    HANDLE port = reinterpret_cast<HANDLE>(device.handle());
    DCB state{};
    state.DCBlength = sizeof state;
    QVERIFY(::GetCommState(port, &state));
    QCOMPARE(state.BaudRate, DWORD(9600));
    QCOMPARE(int(state.ByteSize), 8);
    QCOMPARE(int(state.Parity), NOPARITY);
    QCOMPARE(int(state.StopBits), ONESTOPBIT);
    QCOMPARE(state.fOutxCtsFlow, DWORD(FALSE));
    QCOMPARE(state.fOutX, DWORD(FALSE));
    QCOMPARE(state.fInX, DWORD(FALSE));
    COMMTIMEOUTS timeouts{};
    QVERIFY(::GetCommTimeouts(port, &timeouts));
    QCOMPARE(timeouts.WriteTotalTimeoutConstant, commTimeouts().WriteTotalTimeoutConstant);
    QCOMPARE(timeouts.ReadIntervalTimeout, MAXDWORD);
}

void WindowsDeviceTest::writesNeverWait() {
    if (farEnd().isEmpty())
        QSKIP("no far end: run under tests/windows/wine_ports.py");
    // The far end stops reading, as a drive that stalls: the line backs up. A write that
    // waited for room would never return here.
    QFile pause(QDir(farEnd()).filePath(QStringLiteral("port1.pause")));
    QVERIFY2(pause.open(QIODevice::WriteOnly), qPrintable(pause.errorString()));
    pause.close();
    std::optional<Device::Failure> failure;
    Device device = Device::open(QStringLiteral("COM1"), design(), {}, &failure);
    QVERIFY(!failure);
    const std::uint8_t frame[4] = {0x32, 0x00, 0x00, 0x23};
    qint64 taken = 0;
    bool full = false;
    for (int i = 0; i < 1'000'000 && !full; ++i) {
        int error = 0;
        const std::int64_t n = device.write(frame, &error);
        QVERIFY2(n >= 0, qPrintable(QString::number(error)));
        taken += n;
        full = n < std::int64_t(sizeof frame);
    }
    QVERIFY2(full, "the line never backed up");
    QVERIFY(taken > 0);
    device.close();
    QVERIFY(pause.remove());
}

void WindowsDeviceTest::bytesLeftBeforeTheOpenAreDropped() {
    if (farEnd().isEmpty())
        QSKIP("no far end: run under tests/windows/wine_ports.py");
    QVERIFY(askFarEnd(QStringLiteral("port1.send"), QByteArrayLiteral("stale bytes")));
    std::optional<Device::Failure> failure;
    Device device = Device::open(QStringLiteral("COM1"), design(), {}, &failure);
    QVERIFY(!failure);
    char bytes[64];
    DWORD read = 0;
    QVERIFY(
        ::ReadFile(reinterpret_cast<HANDLE>(device.handle()), bytes, sizeof bytes, &read, nullptr));
    QCOMPARE(QByteArray(bytes, int(read)), QByteArray());
}

void WindowsDeviceTest::portWithNothingBehindItIsMissing() {
    if (farEnd().isEmpty())
        QSKIP("no far end: run under tests/windows/wine_ports.py");
    SerialLine line;
    line.setCommPort(3);
    const OpenResult result = line.open();
    QCOMPARE(result.cause, OpenCause::DeviceMissing);
    QVERIFY(!line.isOpen());
}

void WindowsDeviceTest::deviceLostWhileIdleIsNoticed() {
    if (farEnd().isEmpty())
        QSKIP("no far end: run under tests/windows/wine_ports.py");
    motion::MotionEngine engine;
    QSignalSpy lost(&engine, &motion::MotionEngine::lost);
    motion::PortRequest request;
    request.portNumber = 1;
    request.line = design();
    QVERIFY(engine.open(request).ok());
    // Nothing is sent: only the engine's own look at the device can find it gone.
    QVERIFY(askFarEnd(QStringLiteral("port1.hangup")));
    QVERIFY(lost.wait(10000));
    QVERIFY(!engine.isOpen());
}

QTEST_GUILESS_MAIN(WindowsDeviceTest)
#include "test_windows_device.moc"
