// SPDX-License-Identifier: MIT
// SIGINT, SIGTERM and SIGHUP end the panel as closing its window does: against a window of the
// test's own with a run in progress, and against the real executable.

#include "panel_fixture.h"
#include "signal_close.h"

#include <QApplication>
#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <sys/types.h>
#include <unistd.h>

namespace {

const QByteArray designFile = "1\r\n4\r\n10\r\n1000\r\n64000\r\n10\r\n1\r\n";

QByteArray contents(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void addSignalRows() {
    QTest::addColumn<int>("signalNumber");
    QTest::newRow("SIGINT") << SIGINT;
    QTest::newRow("SIGTERM") << SIGTERM;
    QTest::newRow("SIGHUP") << SIGHUP;
}

// The executable with a home of the test's own, so that its settings and log land there.
struct RunningPanel {
    QTemporaryDir home;
    QProcess process;
    QString stderrText;
    // QProcess keeps reading a channel it was told to close, so a standard error that nobody
    // reads any more needs a pipe of the test's own.
    enum class Errors { ThroughQProcess, OwnPipe };
    int errorPipe = -1;

    ~RunningPanel() { stopReadingErrors(); }

    QString settingsFolder() const { return home.filePath(QStringLiteral("Documents/Projects")); }
    QString logPath() const {
        return home.filePath(QStringLiteral(".local/state/stepper-panel/panel.log"));
    }

    void start(Errors errors = Errors::ThroughQProcess) {
        QVERIFY(home.isValid());
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("HOME"), home.path());
        for (const char* name : {"XDG_STATE_HOME", "XDG_CONFIG_HOME"})
            environment.remove(QString::fromLatin1(name));
        process.setProcessEnvironment(environment);
        process.setReadChannel(QProcess::StandardError);
        int ends[2] = {-1, -1};
        if (errors == Errors::OwnPipe) {
            QCOMPARE(::pipe2(ends, O_CLOEXEC), 0);
            errorPipe = ends[0];
            process.setChildProcessModifier([writeEnd = ends[1]] { ::dup2(writeEnd, 2); });
        }
        process.start(QStringLiteral(STEPPER_PANEL), {});
        if (ends[1] >= 0)
            ::close(ends[1]);
        QVERIFY(process.waitForStarted());
        // The panel says so in its log once it is up, by which time the signals are caught.
        waitForError(QStringLiteral("Панель запущена"));
    }

    void waitForError(const QString& text) {
        while (!stderrText.contains(text)) {
            if (!readErrors())
                QFAIL(qPrintable(
                    QStringLiteral("no «%1» from the panel; it said:\n%2").arg(text, stderrText)));
        }
    }

    bool readErrors() {
        if (errorPipe < 0) {
            if (!process.waitForReadyRead(30000))
                return false;
            stderrText += QString::fromUtf8(process.readAllStandardError());
            return true;
        }
        pollfd ready{errorPipe, POLLIN, 0};
        char chunk[4096];
        const ssize_t n =
            ::poll(&ready, 1, 30000) == 1 ? ::read(errorPipe, chunk, sizeof chunk) : 0;
        if (n <= 0)
            return false;
        stderrText += QString::fromUtf8(chunk, n);
        return true;
    }

    void stopReadingErrors() {
        if (errorPipe >= 0)
            ::close(errorPipe);
        errorPipe = -1;
    }

    void finish() {
        QVERIFY2(process.waitForFinished(30000), "the panel did not end");
        stderrText += QString::fromUtf8(process.readAllStandardError());
    }

    void signal(int number) const { QCOMPARE(::kill(process.processId(), number), 0); }
};

} // namespace

class SignalsTest : public QObject {
    Q_OBJECT
private slots:
    void signalEndsARunAsTheCloseBoxDoes_data() { addSignalRows(); }
    void signalEndsARunAsTheCloseBoxDoes();
    void executableEndsWithStatusZero_data();
    void executableEndsWithStatusZero();
    void secondSignalDuringTheCloseEndsAtOnce();
};

void SignalsTest::signalEndsARunAsTheCloseBoxDoes() {
    QFETCH(int, signalNumber);
    PanelFixture p;
    p.start();
    if (QTest::currentTestFailed())
        return;
    // Entries of the operator's own, which only the save at close writes to the file.
    p.type(p.c().stepCountBox, QStringLiteral("100000"));
    p.type(p.c().stepPeriodBox, QStringLiteral("5"));
    p.type(p.c().stepLengthBox, QStringLiteral("2"));
    p.openPort(QStringLiteral("115200"));
    p.click(p.c().startButton);
    QVERIFY(p.running());
    QByteArray received = p.far.readAtLeast(8, 10000);
    QVERIFY2(received.size() >= 8, "the run sends no frames");
    QVERIFY(!QFile::exists(p.configPath()));

    const app::SignalClose closeOnSignal;
    // As the executable does: the window's close ends the application with status 0.
    QObject::connect(p.form.get(), &panel::PanelWindow::closed, qApp,
                     [] { QCoreApplication::exit(0); });
    // Only to end a test whose signal went unheeded.
    QTimer unheeded;
    unheeded.setSingleShot(true);
    QObject::connect(&unheeded, &QTimer::timeout, qApp, [] { QCoreApplication::exit(99); });
    unheeded.start(30000);
    QCOMPARE(::raise(signalNumber), 0);
    const int status = QCoreApplication::exec();
    unheeded.stop();

    QCOMPARE(status, 0);
    QVERIFY(!p.form->isVisible());
    QCOMPARE(p.config(), QByteArray("1\r\n4\r\n100000\r\n5\r\n64000\r\n2\r\n1\r\n"));
    QVERIFY(!p.line()->isOpen());
    QVERIFY(!p.anyStream());
    // What had left before the close arrives whole; nothing follows it, however long one waits
    // for the next step.
    received += p.far.readAvailable();
    QCOMPARE(received.size() % 4, 0);
    QTest::qWait(50);
    QCOMPARE(p.far.readAtLeast(1, 200), QByteArray());
}

void SignalsTest::executableEndsWithStatusZero_data() {
    QTest::addColumn<int>("signalNumber");
    QTest::addColumn<bool>("errorsRead"); // whether anyone still reads the standard error
    QTest::newRow("SIGINT") << SIGINT << true;
    QTest::newRow("SIGTERM") << SIGTERM << true;
    QTest::newRow("SIGHUP") << SIGHUP << true;
    // As after quitting a pager the panel's output went to: the log's entries fail to go out.
    QTest::newRow("SIGTERM, standard error no longer read") << SIGTERM << false;
}

void SignalsTest::executableEndsWithStatusZero() {
    QFETCH(int, signalNumber);
    QFETCH(bool, errorsRead);
    RunningPanel panel;
    panel.start(errorsRead ? RunningPanel::Errors::ThroughQProcess : RunningPanel::Errors::OwnPipe);
    if (QTest::currentTestFailed())
        return;
    if (!errorsRead)
        panel.stopReadingErrors();
    QVERIFY(!QFile::exists(panel.settingsFolder() + QStringLiteral("/config.inf")));
    panel.signal(signalNumber);
    panel.finish();
    QCOMPARE(panel.process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(panel.process.exitCode(), 0);
    QCOMPARE(contents(panel.settingsFolder() + QStringLiteral("/config.inf")), designFile);
    if (errorsRead)
        QVERIFY2(panel.stderrText.contains(QStringLiteral("Панель закрыта.")),
                 qPrintable(panel.stderrText));
    const QString logged = QString::fromUtf8(contents(panel.logPath()));
    QVERIFY2(logged.contains(QStringLiteral("Панель запущена")) &&
                 logged.contains(QStringLiteral("Панель закрыта.")),
             qPrintable(logged));
}

// A close that waits, here on the operator to see that the save failed, does not hold up a
// second signal: it ends the program as the signal does by default.
void SignalsTest::secondSignalDuringTheCloseEndsAtOnce() {
    RunningPanel panel;
    QVERIFY(QDir().mkpath(panel.home.filePath(QStringLiteral("Documents"))));
    QFile blocker(panel.settingsFolder());
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    panel.start();
    if (QTest::currentTestFailed())
        return;
    panel.signal(SIGTERM);
    panel.waitForError(QStringLiteral("сообщение: Настройки не сохранены"));
    QCOMPARE(panel.process.state(), QProcess::Running);
    panel.signal(SIGTERM);
    panel.finish();
    QCOMPARE(panel.process.exitStatus(), QProcess::CrashExit);
    QVERIFY2(!panel.stderrText.contains(QStringLiteral("Панель закрыта")),
             qPrintable(panel.stderrText));
}

QTEST_MAIN(SignalsTest)
#include "test_signals.moc"
