// SPDX-License-Identifier: MIT
// The panel's executable. Its work takes nothing from the command line: the options only inform
// (--help, --version, --settings-folder), and they are answered before any window system is
// needed.

#include "application_icon.h"
#include "panel/fonts.h"
#include "panel/panel.h"
#include "qt_translations.h"
#include "settings/owned_file.h"
#include "settings/settings.h"
#include "signal_close.h"
#include "taskbar.h"
#include "window_system_end.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QCoreApplication>

#include <cstdio>
#include <cstdlib>

namespace {

const auto applicationId = QStringLiteral(PANEL_APP_ID);
const auto executableName = QStringLiteral("stepper-panel");

// Qt's own options for every graphical program, which QApplication takes from the command line
// itself: those that QGuiApplication's and QApplication's documentation lists, and those that
// the xcb platform plugin reads. Qt 6.4 has no public call that gives this list (its own
// --help-all is made from a private one), so it is kept here, the one place that names them.
struct QtOption {
    const char* name;
    bool takesValue;
};
constexpr QtOption qtOptions[] = {
    {"platform", true},      {"platformpluginpath", true},
    {"platformtheme", true}, {"plugin", true},
    {"display", true},       {"name", true},
    {"geometry", true},      {"qwindowgeometry", true},
    {"qwindowtitle", true},  {"qwindowicon", true},
    {"style", true},         {"stylesheet", true},
    {"session", true},       {"reverse", false},
    {"widgetcount", false},  {"nograb", false},
    {"dograb", false},       {"sync", false},
};

enum class Outcome { OpenPanel, Informed, WrongArguments, NoFolder };

struct ParsedCommandLine {
    Outcome outcome = Outcome::OpenPanel;
    // Set by -platform, which Qt reads itself: it stands for a display as QT_QPA_PLATFORM does.
    bool platformGiven = false;
};

void print(std::FILE* stream, const QString& text) {
    std::fputs(text.toLocal8Bit().constData(), stream);
}

ParsedCommandLine parseCommandLine(const QStringList& arguments) {
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Control panel for a stepping-motor drive on a serial port.\n"
                       "The port and the run are chosen in the window; the command line only "
                       "informs."));
    const QCommandLineOption help = parser.addHelpOption();
    const QCommandLineOption version = parser.addVersionOption();
    const QCommandLineOption settingsFolder(
        QStringLiteral("settings-folder"),
        QStringLiteral("Print the settings folder, which holds config.inf and the COMn links "
                       "to serial devices, and exit."));
    parser.addOption(settingsFolder);
    // Accepted, so that the parse before the application leaves them to it, and not listed.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    for (const QtOption& qt : qtOptions) {
        QCommandLineOption option(QString::fromLatin1(qt.name), QString(),
                                  qt.takesValue ? QStringLiteral("value") : QString());
        option.setFlags(QCommandLineOption::HiddenFromHelp);
        parser.addOption(option);
    }

    if (!parser.parse(arguments)) {
        print(stderr, executableName + QStringLiteral(": ") + parser.errorText() + u'\n');
        print(stderr, parser.helpText());
        return {Outcome::WrongArguments};
    }
    // Qt's parser alone can list its own options too; it prints them and exits with status 0.
    if (parser.isSet(QStringLiteral("help-all")))
        parser.process(arguments);
    if (parser.isSet(help)) {
        print(stdout, parser.helpText());
        return {Outcome::Informed};
    }
    if (parser.isSet(version)) {
        print(stdout, executableName + u' ' + QCoreApplication::applicationVersion() + u'\n');
        return {Outcome::Informed};
    }
    if (parser.isSet(settingsFolder)) {
        const settings::Folder folder = settings::defaultFolder();
        if (!folder.exists()) {
            print(stderr, executableName + QStringLiteral(": no settings folder: ") +
                              folder.reason + u'\n');
            return {Outcome::NoFolder};
        }
        print(stdout, folder.path + u'\n');
        return {Outcome::Informed};
    }
    return {Outcome::OpenPanel, parser.isSet(QStringLiteral("platform"))};
}

// A window needs a display, and Qt ends the process with abort() when it finds none.
bool displayKnown(bool platformGiven) {
#if defined(Q_OS_UNIX) && !defined(Q_OS_DARWIN)
    return platformGiven || !qEnvironmentVariableIsEmpty("DISPLAY") ||
           !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") ||
           !qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM");
#else
    Q_UNUSED(platformGiven);
    return true;
#endif
}

// The window's rules (no minimise button, no taskbar button, back from minimised at once) are
// kept by X11 window managers; a Wayland compositor decides them itself. So where the session
// has both, the panel goes through XWayland, unless the user chose a platform.
void preferX11(bool platformGiven) {
#if defined(Q_OS_UNIX) && !defined(Q_OS_DARWIN)
    if (!platformGiven && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") &&
        !qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "xcb");
#else
    Q_UNUSED(platformGiven);
#endif
}

// While the window system starts: a display that is named but does not answer makes Qt give up
// with a fatal message; a launcher or a shell is better served by one line and status 1.
void startupMessageHandler(QtMsgType type, const QMessageLogContext& context,
                           const QString& message) {
    if (type == QtFatalMsg) {
        print(stderr, executableName + QStringLiteral(": the window system could not be started "
                                                      "(Qt's message above says why)\n"));
        std::fflush(stderr);
        std::_Exit(1);
    }
    print(stderr, qFormatLogMessage(type, context, message) + u'\n');
}

// Run as root in another user's home (sudo -E, su without -l), the panel reads the settings
// and the COMn links there but writes nothing there: a file it left would be root's, and the
// user could neither save nor log over it any more. Empty when the panel writes as usual.
QString readOnlyHomeMessage(const QString& settingsFolder, const QString& logPath) {
    const auto settingsOwner = settings::otherUsersPlace(settingsFolder);
    const auto logOwner = settings::otherUsersPlace(logPath);
    if (!settingsOwner && !logOwner)
        return {};
    const QString runner = settings::userName(settings::currentUser());
    QStringList parts;
    if (settingsOwner)
        parts << QStringLiteral("папка настроек %1 принадлежит другому пользователю (%2): "
                                "настройки читаются из неё, но при закрытии не сохраняются")
                     .arg(settingsFolder, *settingsOwner);
    if (logOwner)
        parts << QStringLiteral("журнал %1 принадлежит другому пользователю (%2): записи идут "
                                "только в стандартный поток ошибок")
                     .arg(logPath, *logOwner);
    return QStringLiteral("Панель запущена как %1 в чужой домашней папке: %2.")
        .arg(runner, parts.join(QStringLiteral("; ")));
}

// Qt joins the accessibility bus only if assistive technology was switched on when the window
// system started, and never hears of it being switched on later: a screen reader started after
// the panel would find no panel. Joined whenever a bus is there, as other toolkits' programs
// are, the panel is in the tree from the start; with no listener on the bus, nothing is sent.
void joinAccessibilityBusWheneverThere() {
    constexpr char alwaysOn[] = "QT_LINUX_ACCESSIBILITY_ALWAYS_ON";
    if (!qEnvironmentVariableIsSet(alwaysOn))
        qputenv(alwaysOn, "1");
}

void describeApplication() {
    QCoreApplication::setApplicationName(executableName);
    QCoreApplication::setApplicationVersion(QStringLiteral(PANEL_VERSION));
}

} // namespace

int main(int argc, char* argv[]) {
    ParsedCommandLine commandLine;
    {
        QCoreApplication parsing(argc, argv);
        describeApplication();
        commandLine = parseCommandLine(parsing.arguments());
    }
    if (commandLine.outcome == Outcome::Informed)
        return 0;
    if (commandLine.outcome == Outcome::WrongArguments)
        return 2;
    if (commandLine.outcome == Outcome::NoFolder)
        return 1;
    if (!displayKnown(commandLine.platformGiven)) {
        print(stderr, executableName + QStringLiteral(": no display to open the window on "
                                                      "(neither DISPLAY nor WAYLAND_DISPLAY is "
                                                      "set)\n"));
        return 1;
    }
    preferX11(commandLine.platformGiven);

    joinAccessibilityBusWheneverThere();
    const QtMessageHandler qtHandler = qInstallMessageHandler(startupMessageHandler);
    QApplication app(argc, argv);
    qInstallMessageHandler(qtHandler);
    // Before the window, so that a signal never finds the panel without it.
    const app::SignalClose closeOnSignal;
    describeApplication();
    app::installQtTranslations(app, QLocale());
    panel::registerFonts();
    // The window's class, the desktop entry and the icon are all found by these names.
    QGuiApplication::setDesktopFileName(applicationId);
    QGuiApplication::setWindowIcon(
        app::themeIcon(QStringLiteral(":/icons/hicolor"), applicationId));

    const settings::Folder folder = settings::defaultFolder();
    const QString readOnly = readOnlyHomeMessage(folder.path, panel::EventLog::standardPath());
    panel::EventLog log =
        readOnly.isEmpty() ? panel::EventLog::standard() : panel::EventLog::errorsOnly();
    panel::PanelWindow form({folder.path, {}, folder.reason, std::move(log), readOnly});
    // On Windows the panel is a tool window, which Qt does not count as the application's last
    // window.
    QObject::connect(&form, &panel::PanelWindow::closed, &app, [&app] { app.exit(0); });
    app::keepOffTaskbar(form);
    const app::WindowSystemEnd endWithTheWindowSystem(form);
    form.show();
    return app.exec();
}
