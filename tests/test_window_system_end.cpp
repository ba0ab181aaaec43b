// SPDX-License-Identifier: MIT
// The executable on an X server of the test's own, streaming a run to the virtual drive, when
// the window system takes the window away: the X server is killed, or the window is destroyed
// from outside. The panel ends as its close box ends it.

#include "executable_on_display.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>

namespace {

const QByteArray designFile("1\r\n4\r\n10\r\n1000\r\n64000\r\n10\r\n1\r\n");

QByteArray contents(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

enum class Taken { ServerKilled, WindowDestroyed };

} // namespace

Q_DECLARE_METATYPE(Taken)

class WindowSystemEndTest : public QObject {
    Q_OBJECT
private slots:
    void endsAsTheCloseBoxEndsIt_data();
    void endsAsTheCloseBoxEndsIt();
};

void WindowSystemEndTest::endsAsTheCloseBoxEndsIt_data() {
    QTest::addColumn<Taken>("taken");
    QTest::addColumn<int>("exitCode");
    QTest::newRow("X server killed") << Taken::ServerKilled << 1;
    QTest::newRow("window destroyed from outside") << Taken::WindowDestroyed << 0;
}

void WindowSystemEndTest::endsAsTheCloseBoxEndsIt() {
    QFETCH(Taken, taken);
    QFETCH(int, exitCode);
    QTemporaryDir home;
    QVERIFY(home.isValid());
    const QString folder = home.filePath(QStringLiteral("Documents/Projects"));
    QVERIFY(QDir().mkpath(folder));

    // An X server of the test's own, on a display number it picks itself.
    QProcess server;
    server.setReadChannel(QProcess::StandardOutput);
    server.start(QStringLiteral("Xvfb"),
                 {"-displayfd", "1", "-screen", "0", "1024x768x24", "-nolisten", "tcp"});
    QVERIFY(server.waitForStarted());
    QString number;
    QVERIFY(support::waitForText(server, number, QStringLiteral("\n")));
    const QString display = u':' + number.trimmed();
    auto onDisplay = [&display](const QStringList& arguments) {
        return support::xdotool(display, arguments);
    };

    // The drive on COM1, where the panel looks for its port.
    QProcess drive;
    drive.setProcessChannelMode(QProcess::MergedChannels);
    drive.start(QStringLiteral(VIRTUAL_DRIVE), {"--folder", folder, "--port", "1"});
    QString driveSaid;
    QVERIFY2(support::waitForText(drive, driveSaid, QStringLiteral("Ctrl+C ends it.")),
             qPrintable(driveSaid));

    QProcess panel;
    panel.setProcessEnvironment(support::panelEnvironment(home.path(), display));
    panel.setReadChannel(QProcess::StandardError);
    panel.start(QStringLiteral(STEPPER_PANEL), {});
    QString panelSaid;
    QVERIFY2(support::waitForText(panel, panelSaid, QStringLiteral("Панель запущена")),
             qPrintable(panelSaid));
    const QString window =
        onDisplay({"search", "--sync", "--onlyvisible", "--name", "VANDREL"}).section(u'\n', 0, 0);
    QVERIFY(!window.isEmpty());

    // "Открыть порт", then "Start": a run of ten steps, one a second, with the design entries.
    onDisplay({"mousemove", "--window", window, "64", "104", "click", "1"});
    QVERIFY2(support::waitForText(panel, panelSaid, QStringLiteral("открыт: 9600,N,8,1")),
             qPrintable(panelSaid));
    onDisplay({"mousemove", "--window", window, "380", "188", "click", "1"});
    QVERIFY2(support::waitForText(drive, driveSaid, QStringLiteral("steps")),
             qPrintable(driveSaid));

    if (taken == Taken::ServerKilled) {
        server.kill();
        server.waitForFinished(30000);
    } else {
        onDisplay({"windowclose", window});
    }
    QVERIFY2(panel.waitForFinished(30000), "the panel went on without its window");
    panelSaid += QString::fromUtf8(panel.readAllStandardError());
    QCOMPARE(panel.exitStatus(), QProcess::NormalExit);
    QCOMPARE(panel.exitCode(), exitCode);

    // The settings saved and the closing entry in the log.
    QCOMPARE(contents(folder + QStringLiteral("/config.inf")), designFile);
    const QString log = QString::fromUtf8(
        contents(home.filePath(QStringLiteral(".local/state/stepper-panel/panel.log"))));
    QVERIFY2(log.contains(QStringLiteral("Панель закрыта.")), qPrintable(log));
    QVERIFY2(panelSaid.contains(QStringLiteral("Панель закрыта.")), qPrintable(panelSaid));
    // Whole frames only, none of them after the end, and fewer than the run's ten.
    QCOMPARE(::kill(static_cast<pid_t>(drive.processId()), SIGINT), 0);
    QVERIFY(drive.waitForFinished(30000));
    driveSaid += QString::fromUtf8(drive.readAll());
    const QRegularExpression summary(QStringLiteral("frames (\\d+),.* malformed bytes (\\d+)"));
    const QRegularExpressionMatch counted = summary.match(driveSaid);
    QVERIFY2(counted.hasMatch(), qPrintable(driveSaid));
    QVERIFY2(counted.captured(1).toInt() >= 1 && counted.captured(1).toInt() < 10,
             qPrintable(driveSaid));
    QCOMPARE(counted.captured(2), QStringLiteral("0"));
    if (server.state() != QProcess::NotRunning) {
        server.terminate();
        server.waitForFinished(30000);
    }
}

QTEST_GUILESS_MAIN(WindowSystemEndTest)
#include "test_window_system_end.moc"
