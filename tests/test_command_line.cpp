// SPDX-License-Identifier: MIT
// The panel's executable as a shell or a desktop launcher meets it: what it prints and the
// status it ends with, with and without a display. Every case ends before a window opens.

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <unistd.h>

namespace {

// The two ways to have no usable display. With None no variable names one, and the panel itself
// reports it; with NotAnswering a display is named but connecting fails, and Qt's message comes
// first.
enum class Display { None, NotAnswering };

} // namespace

// Lets the enum be stored in a test data column. The macro has to stand at global scope, outside
// the unnamed namespace.
Q_DECLARE_METATYPE(Display)

// The panel and, where it is built, the virtual drive: both find the settings folder alike.
QStringList panelAndDrive() {
    // Both paths are fixed when the test is built. Tests that loop over the list therefore cover
    // one or two programs, depending on the build.
    QStringList programs{QStringLiteral(STEPPER_PANEL)};
#ifdef VIRTUAL_DRIVE
    programs << QStringLiteral(VIRTUAL_DRIVE);
#endif
    return programs;
}

// Each case starts the real executable in a prepared environment and judges only its output and
// exit status. Nothing of the panel is linked into the checks, so the environment handed to the
// child is what sets the cases apart.
class CommandLineTest : public QObject {
    Q_OBJECT

private slots:
    void endsWithoutAWindow_data();
    void endsWithoutAWindow();
    void settingsFolder_data();
    void settingsFolder();
    void noSettingsFolderWithoutAHome();
};

void CommandLineTest::endsWithoutAWindow_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<Display>("display");
    QTest::addColumn<int>("exitCode");
    // Both patterns must match from the first character to the last. An empty one therefore
    // demands that nothing at all was printed.
    QTest::addColumn<QString>("out"); // a pattern for the whole standard output
    QTest::addColumn<QString>("err"); // and for the whole standard error

    const QString version =
        QStringLiteral("stepper-panel ") + QStringLiteral(PANEL_VERSION) + QStringLiteral("\n");
    // A dot does not match a line end, so (.|\n)* is what spans several lines. \S* admits a path
    // before the program's name, and -h has to be listed before -v.
    const QString help = QStringLiteral("Usage: \\S*stepper-panel \\[options\\]\n(.|\n)*"
                                        "-h, --help(.|\n)*-v, --version(.|\n)*");
    const QString noDisplay = QStringLiteral("stepper-panel: no display to open the window on "
                                             "\\(neither DISPLAY nor WAYLAND_DISPLAY is set\\)\n");
    // The line break before the panel's own line is required, so at least one line, such as Qt's
    // message, must stand above it.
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
    // The stray word ahead of the option must not keep the help from being printed.
    QTest::newRow("--help with other arguments")
        << QStringList{"stray", "--help"} << Display::None << 0 << help << QString();

    // A wrong option prints the complaint and then the help, both on standard error, and ends with
    // 2. Standard output stays empty.
    const QString unknown = QStringLiteral("stepper-panel: Unknown option 'bogus'\\.\n") + help;
    QTest::newRow("unknown option")
        << QStringList{"--bogus"} << Display::None << 2 << QString() << unknown;
    QTest::newRow("unknown short option")
        << QStringList{"-x"} << Display::None << 2 << QString()
        << QStringLiteral("stepper-panel: Unknown option 'x'\\.\n") + help;
    // The error wins: no version is printed, although it was asked for first.
    QTest::newRow("unknown option beside --version")
        << QStringList{"--version", "--bogus"} << Display::None << 2 << QString() << unknown;
    QTest::newRow("Qt option without its value")
        << QStringList{"-platform"} << Display::None << 2 << QString()
        << QStringLiteral("stepper-panel: Missing value after '-platform'\\.\n") + help;

    // Status 1 stands for a display that cannot be used, as against 2 for a command line that
    // cannot be understood.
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

    // An empty home of its own for every row keeps the user's files out of the case; it is deleted
    // when the test returns.
    QTemporaryDir home;
    QVERIFY(home.isValid());
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // The test may itself run under a display or with a Qt platform set. Inherited, these would
    // turn the cases without a display into something else.
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        environment.remove(QString::fromLatin1(name));
    environment.insert(QStringLiteral("HOME"), home.path());
    // A fixed locale keeps the messages from following the machine's language.
    environment.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
    // A display number with no server behind it, on this machine.
    if (display == Display::NotAnswering)
        environment.insert(QStringLiteral("DISPLAY"), QStringLiteral(":54321"));

    QProcess panel;
    panel.setProcessEnvironment(environment);
    panel.start(QStringLiteral(STEPPER_PANEL), arguments);
    // Tells an executable that could not be started from one that does not end.
    QVERIFY(panel.waitForStarted());
    // A panel that did open its window would go on running; it fails here after 60 seconds.
    QVERIFY2(panel.waitForFinished(60000), "the panel did not end");
    const QString printed = QString::fromLocal8Bit(panel.readAllStandardOutput());
    const QString complained = QString::fromLocal8Bit(panel.readAllStandardError());

    // Comes first because the exit code means nothing after a crash.
    QCOMPARE(panel.exitStatus(), QProcess::NormalExit);
    QCOMPARE(panel.exitCode(), exitCode);
    // anchoredPattern ties the pattern to both ends, so extra output before or after the expected
    // text fails.
    QVERIFY2(QRegularExpression(QRegularExpression::anchoredPattern(out)).match(printed).hasMatch(),
             qPrintable(QStringLiteral("standard output:\n") + printed));
    QVERIFY2(
        QRegularExpression(QRegularExpression::anchoredPattern(err)).match(complained).hasMatch(),
        qPrintable(QStringLiteral("standard error:\n") + complained));
}

void CommandLineTest::settingsFolder_data() {
    // Null and empty are different cases here: QByteArray() leaves the variable unset, while
    // QByteArray("") sets it to an empty string.
    QTest::addColumn<QByteArray>("environment"); // XDG_DOCUMENTS_DIR; null: unset
    QTest::addColumn<QByteArray>("userDirs");    // ~/.config/user-dirs.dirs; empty: none
    QTest::addColumn<QString>("folder");         // under the home; "/..." an absolute one
    // $HOME stays as literal text in the file; the program under test has to end up with the
    // temporary home in its place.
    const QByteArray russian("XDG_DOCUMENTS_DIR=\"$HOME/Документы\"\n");
    // Without user-dirs.dirs xdg-user-dir answers the home itself; the panel keeps Documents.
    QTest::newRow("nothing set") << QByteArray() << QByteArray() << "Documents/Projects";
    QTest::newRow("user-dirs.dirs") << QByteArray() << russian << "Документы/Projects";
    QTest::newRow("environment") << QByteArray("/srv/papers") << QByteArray()
                                 << "/srv/papers/Projects";
    QTest::newRow("environment before user-dirs.dirs")
        << QByteArray("/srv/papers") << russian << "/srv/papers/Projects";
    // An empty variable must count as unset, so the file decides.
    QTest::newRow("empty environment") << QByteArray("") << russian << "Документы/Projects";
}

// The panel and the virtual drive name one folder, the one that holds config.inf and the links.
void CommandLineTest::settingsFolder() {
    QFETCH(QByteArray, environment);
    QFETCH(QByteArray, userDirs);
    QFETCH(QString, folder);
    QTemporaryDir home;
    QVERIFY(home.isValid());
    if (!userDirs.isEmpty()) {
        QVERIFY(QDir(home.path()).mkpath(QStringLiteral(".config")));
        // Local to this block, so the file is closed and its text written out before any program
        // is started to read it.
        QFile file(home.filePath(QStringLiteral(".config/user-dirs.dirs")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(userDirs);
    }
    QProcessEnvironment environmentOf = QProcessEnvironment::systemEnvironment();
    // XDG_CONFIG_HOME has to go too: it would send the search for user-dirs.dirs outside the
    // temporary home.
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "XDG_CONFIG_HOME", "XDG_DOCUMENTS_DIR"})
        environmentOf.remove(QString::fromLatin1(name));
    // isNull and not isEmpty, or the row with the empty variable would become one with none.
    if (!environment.isNull())
        environmentOf.insert(QStringLiteral("XDG_DOCUMENTS_DIR"), QString::fromUtf8(environment));
    environmentOf.insert(QStringLiteral("HOME"), home.path());
    environmentOf.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
    // Documents/Projects is looked for under the temporary home, while /srv/papers/Projects is
    // taken as it stands. The line end belongs to the output.
    const QString expected =
        (folder.startsWith(u'/') ? folder : home.filePath(folder)) + QStringLiteral("\n");

    // One expected text for all programs is what proves that they agree.
    for (const QString& program : panelAndDrive()) {
        QProcess process;
        process.setProcessEnvironment(environmentOf);
        process.start(program, {QStringLiteral("--settings-folder")});
        // Also false when the program could not be started; the message then names which one.
        QVERIFY2(process.waitForFinished(60000), qPrintable(program));
        QCOMPARE(process.exitCode(), 0);
        // Compared before the output, so that a complaint is what the failure shows.
        QCOMPARE(QString::fromUtf8(process.readAllStandardError()), QString());
        QCOMPARE(QString::fromUtf8(process.readAllStandardOutput()), expected);
    }
}

// A user with neither HOME nor an entry in the password database has no folder, and is told.
void CommandLineTest::noSettingsFolderWithoutAHome() {
    // Changing to another user id takes root's rights, so for everyone else the case is skipped
    // rather than failed.
    if (::geteuid() != 0)
        QSKIP("only root can take on a user id that the password database lacks");
    for (const QString& program : panelAndDrive()) {
        QProcess process;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // With HOME gone, only the password database is left to ask, and the id below must have no
        // entry there.
        environment.remove(QStringLiteral("HOME"));
        environment.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
        process.setProcessEnvironment(environment);
        // setpriv changes the ids and then becomes the program, so the output and exit status read
        // below are the program's own. It wants to be told what to do with the groups when the
        // group id changes; here root's are dropped.
        process.start(QStringLiteral("setpriv"),
                      {QStringLiteral("--reuid=54321"), QStringLiteral("--regid=54321"),
                       QStringLiteral("--clear-groups"), program,
                       QStringLiteral("--settings-folder")});
        QVERIFY2(process.waitForFinished(60000), qPrintable(program));
        const QString complained = QString::fromUtf8(process.readAllStandardError());
        QCOMPARE(process.exitCode(), 1);
        // Only fragments are compared, since the text before the colon may differ between the
        // programs. The id must be named, so that the user sees whose entry is lacking.
        QVERIFY2(complained.contains(QStringLiteral(": no settings folder")) &&
                     complained.contains(QStringLiteral("uid 54321")),
                 qPrintable(complained));
        // A script that captures the output must not take an error text for a folder.
        QCOMPARE(process.readAllStandardOutput(), QByteArray());
    }
}

// Without a GUI application the test needs no display itself, so it can run where there is none.
QTEST_GUILESS_MAIN(CommandLineTest)
#include "test_command_line.moc"
