// SPDX-License-Identifier: MIT
// The panel's executable as a shell or a desktop launcher meets it: what it prints and the
// status it ends with, with and without a display. Every case ends before a window opens.

#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

namespace {

enum class Display { None, NotAnswering };

} // namespace

Q_DECLARE_METATYPE(Display)

class CommandLineTest : public QObject {
    Q_OBJECT

private slots:
    void endsWithoutAWindow_data();
    void endsWithoutAWindow();
};

void CommandLineTest::endsWithoutAWindow_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<Display>("display");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("out"); // a pattern for the whole standard output
    QTest::addColumn<QString>("err"); // and for the whole standard error

    const QString version =
        QStringLiteral("stepper-panel ") + QStringLiteral(PANEL_VERSION) + QStringLiteral("\n");
    const QString help = QStringLiteral("Usage: \\S*stepper-panel \\[options\\]\n(.|\n)*"
                                        "-h, --help(.|\n)*-v, --version(.|\n)*");
    const QString noDisplay = QStringLiteral("stepper-panel: no display to open the window on "
                                             "\\(neither DISPLAY nor WAYLAND_DISPLAY is set\\)\n");
    const QString noWindowSystem =
        QStringLiteral("(.|\n)*\nstepper-panel: the window system could not be started "
                       "\\(Qt's message above says why\\)\n");
    const QStringList none;

    QTest::newRow("--version") << QStringList{"--version"} << Display::None << 0
                               << QRegularExpression::escape(version) << QString();
    QTest::newRow("-v") << QStringList{"-v"} << Display::None << 0
                        << QRegularExpression::escape(version) << QString();
    // Answered before the window system is asked for anything.
    QTest::newRow("--version, display not answering")
        << QStringList{"--version"} << Display::NotAnswering << 0
        << QRegularExpression::escape(version) << QString();
    QTest::newRow("--help") << QStringList{"--help"} << Display::None << 0 << help << QString();
    QTest::newRow("-h") << QStringList{"-h"} << Display::None << 0 << help << QString();
    QTest::newRow("--help with other arguments")
        << QStringList{"stray", "--help"} << Display::None << 0 << help << QString();

    const QString unknown = QStringLiteral("stepper-panel: Unknown option 'bogus'\\.\n") + help;
    QTest::newRow("unknown option")
        << QStringList{"--bogus"} << Display::None << 2 << QString() << unknown;
    QTest::newRow("unknown short option")
        << QStringList{"-x"} << Display::None << 2 << QString()
        << QStringLiteral("stepper-panel: Unknown option 'x'\\.\n") + help;
    QTest::newRow("unknown option beside --version")
        << QStringList{"--version", "--bogus"} << Display::None << 2 << QString() << unknown;
    QTest::newRow("Qt option without its value")
        << QStringList{"-platform"} << Display::None << 2 << QString()
        << QStringLiteral("stepper-panel: Missing value after '-platform'\\.\n") + help;

    QTest::newRow("no display") << none << Display::None << 1 << QString() << noDisplay;
    // The panel reads nothing from its command line: a stray argument is no error.
    QTest::newRow("stray argument, no display")
        << QStringList{"stray"} << Display::None << 1 << QString() << noDisplay;
    QTest::newRow("display not answering")
        << none << Display::NotAnswering << 1 << QString() << noWindowSystem;
    // -platform is Qt's own option, and stands for a display.
    QTest::newRow("platform that does not exist")
        << QStringList{"-platform", "no-such-platform"} << Display::None << 1 << QString()
        << noWindowSystem;
}

void CommandLineTest::endsWithoutAWindow() {
    QFETCH(QStringList, arguments);
    QFETCH(Display, display);
    QFETCH(int, exitCode);
    QFETCH(QString, out);
    QFETCH(QString, err);

    QTemporaryDir home;
    QVERIFY(home.isValid());
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        environment.remove(QString::fromLatin1(name));
    environment.insert(QStringLiteral("HOME"), home.path());
    environment.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
    // A display number with no server behind it, on this machine.
    if (display == Display::NotAnswering)
        environment.insert(QStringLiteral("DISPLAY"), QStringLiteral(":54321"));

    QProcess panel;
    panel.setProcessEnvironment(environment);
    panel.start(QStringLiteral(STEPPER_PANEL), arguments);
    QVERIFY(panel.waitForStarted());
    QVERIFY2(panel.waitForFinished(60000), "the panel did not end");
    const QString printed = QString::fromLocal8Bit(panel.readAllStandardOutput());
    const QString complained = QString::fromLocal8Bit(panel.readAllStandardError());

    QCOMPARE(panel.exitStatus(), QProcess::NormalExit);
    QCOMPARE(panel.exitCode(), exitCode);
    QVERIFY2(QRegularExpression(QRegularExpression::anchoredPattern(out)).match(printed).hasMatch(),
             qPrintable(QStringLiteral("standard output:\n") + printed));
    QVERIFY2(
        QRegularExpression(QRegularExpression::anchoredPattern(err)).match(complained).hasMatch(),
        qPrintable(QStringLiteral("standard error:\n") + complained));
}

QTEST_GUILESS_MAIN(CommandLineTest)
#include "test_command_line.moc"
