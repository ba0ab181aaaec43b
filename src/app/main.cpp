// SPDX-License-Identifier: MIT
// The panel's executable. Its work takes nothing from the command line: the options only inform
// (--help, --version), and they are answered before any window system is needed.

#include "application_icon.h"
#include "panel/fonts.h"
#include "panel/panel.h"
#include "qt_translations.h"
#include "settings/settings.h"
#include "signal_close.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QCoreApplication>

#include <cstdio>
#include <cstdlib>

namespace {

const auto applicationId = QStringLiteral(PANEL_APP_ID);
const auto executableName = QStringLiteral("stepper-panel");

enum class Outcome { OpenPanel, Informed, WrongArguments };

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
    // Qt's own options for every graphical program, read by QApplication: accepted, not listed.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    auto qtOption = [&parser](const char* name, const QString& valueName = {}) {
        QCommandLineOption option(QString::fromLatin1(name), QString(), valueName);
        option.setFlags(QCommandLineOption::HiddenFromHelp);
        parser.addOption(option);
        return option;
    };
    const QCommandLineOption platform = qtOption("platform", QStringLiteral("name"));
    for (const char* name :
         {"platformpluginpath", "platformtheme", "plugin", "display", "name", "geometry",
          "qwindowgeometry", "qwindowtitle", "qwindowicon", "style", "stylesheet", "session"})
        qtOption(name, QStringLiteral("value"));
    for (const char* name : {"reverse", "widgetcount", "nograb", "dograb", "sync"})
        qtOption(name);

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
    return {Outcome::OpenPanel, parser.isSet(platform)};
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
    if (!displayKnown(commandLine.platformGiven)) {
        print(stderr, executableName + QStringLiteral(": no display to open the window on "
                                                      "(neither DISPLAY nor WAYLAND_DISPLAY is "
                                                      "set)\n"));
        return 1;
    }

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
    panel::PanelWindow form({folder.path, {}, folder.reason, panel::EventLog::standard()});
    // The panel is a tool window, which Qt does not count as the application's last window.
    QObject::connect(&form, &panel::PanelWindow::closed, &app, [&app] { app.exit(0); });
    form.show();
    return app.exec();
}
