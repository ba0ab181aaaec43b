// SPDX-License-Identifier: MIT
// Saves a picture of the panel window as it first appears, for the README (scripts/screenshots).
// The desktop it is taken on is set from outside: the fonts by FONTCONFIG_FILE, the theme by
// QT_QPA_PLATFORMTHEME and GTK_THEME, the pixel density by QT_SCALE_FACTOR.
//
//   grab_window FILE.png [--dark] [--running | --virtual-drive FOLDER | --shown STEP DISTANCE]
//
// --dark gives the application a dark palette, as a dark desktop theme does, for a display
// where Qt has no theme plugin to ask. --running shows a step run to the right at its 19th
// step, on a pseudo-terminal that stands in for the drive. --virtual-drive takes COM1 from the
// settings folder FOLDER, where a virtual drive has linked it, and shows a run of 3 steps of
// 10 mm to the right every 1000 ms at its second step; after the picture the run ends and
// "ВРАЩАТЬ НАЛЕВО" is held for half a second, for the drive to print. --shown sets the
// read-outs to STEP and DISTANCE as a run's tick does, for numbers that a run takes hours to
// reach.

#include "panel/fonts.h"
#include "panel/panel.h"
#include "panel/widgets.h"
#include "pseudo_terminal.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPalette>
#include <QPixmap>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>

namespace {

// Types the entries, and picks ">>", opens the port and starts the run.
void startRun(const panel::PanelControls& c,
              std::initializer_list<std::pair<QLineEdit*, const char*>> entries) {
    for (const auto& [box, text] : entries)
        box->setText(QString::fromLatin1(text));
    for (QAbstractButton* button : {c.rightDirectionButton, c.openButton, c.startButton})
        QTest::mouseClick(button, Qt::LeftButton);
}

// Opens COM1 on the pseudo-terminal and runs 40 steps of 2.5 mm to the right, every 100 ms,
// up to the 19th step.
bool showRun(const panel::PanelWindow& form, const PseudoTerminal& drive, const QString& folder) {
    if (!drive.isValid() || !drive.linkAsPort(folder, 1)) {
        std::fputs("grab_window: no pseudo-terminal for the port\n", stderr);
        return false;
    }
    const panel::PanelControls& c = form.controls();
    startRun(c, {{c.stepCountBox, "40"}, {c.stepPeriodBox, "100"}, {c.stepLengthBox, "2.5"}});
    const QLabel* step = c.currentStepReadout;
    if (!QTest::qWaitFor([step] { return step->text().trimmed() == QLatin1String("19"); }, 10000)) {
        std::fputs("grab_window: the run did not reach its 19th step\n", stderr);
        return false;
    }
    return true;
}

bool waitForStep(const panel::PanelWindow& form, const char* shown, int milliseconds) {
    const QLabel* step = form.controls().currentStepReadout;
    return QTest::qWaitFor([&] { return step->text().trimmed() == QLatin1String(shown); },
                           milliseconds);
}

bool showRunOnTheVirtualDrive(const panel::PanelWindow& form) {
    const panel::PanelControls& c = form.controls();
    startRun(c, {{c.stepCountBox, "3"},
                 {c.stepPeriodBox, "1000"},
                 {c.stepLengthBox, "10"},
                 {c.stepsPerMmBox, "64"}});
    if (!waitForStep(form, "2", 5000)) {
        std::fputs("grab_window: the run on the virtual drive did not reach its 2nd step\n",
                   stderr);
        return false;
    }
    return true;
}

void holdLeftAfterTheRun(const panel::PanelWindow& form) {
    const QAbstractButton* start = form.controls().startButton;
    if (!QTest::qWaitFor([start] { return start->isEnabled(); }, 5000))
        std::fputs("grab_window: the run on the virtual drive did not end\n", stderr);
    QTest::qWait(500);
    QAbstractButton* left = form.controls().coarseLeftButton;
    QTest::mousePress(left, Qt::LeftButton);
    QTest::qWait(500);
    QTest::mouseRelease(left, Qt::LeftButton);
    QTest::qWait(200);
}

} // namespace

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    const QStringList arguments = app.arguments();
    if (arguments.size() < 2) {
        std::fputs("usage: grab_window FILE.png [--dark] [--running | --virtual-drive FOLDER | "
                   "--shown STEP DISTANCE]\n",
                   stderr);
        return 2;
    }
    panel::registerFonts();
    if (arguments.contains(QStringLiteral("--dark"))) {
        QPalette dark(QColor(53, 53, 53), QColor(36, 36, 36));
        dark.setColor(QPalette::WindowText, QColor(238, 238, 236));
        dark.setColor(QPalette::Text, QColor(238, 238, 236));
        dark.setColor(QPalette::ButtonText, QColor(238, 238, 236));
        dark.setColor(QPalette::Base, QColor(30, 30, 30));
        QApplication::setPalette(dark);
    }
    // What the desktop's theme gave, to tell from the log that the picture shows a dark one.
    const QPalette desktop = QApplication::palette();
    std::fprintf(stderr, "grab_window: %s: the desktop's window %s, text %s\n",
                 qPrintable(arguments.at(1)), qPrintable(desktop.color(QPalette::Window).name()),
                 qPrintable(desktop.color(QPalette::WindowText).name()));
    QTemporaryDir folder;
    const qsizetype driveOption = arguments.indexOf(QStringLiteral("--virtual-drive"));
    const QString driveFolder = driveOption > 0 ? arguments.value(driveOption + 1) : QString();
    panel::PanelWindow form({.settingsFolder = driveFolder.isEmpty() ? folder.path() : driveFolder,
                             .report = [](const QString& message) {
                                 std::fprintf(stderr, "grab_window: the panel says: %s\n",
                                              qPrintable(message));
                             }});
    form.show();
    if (!QTest::qWaitForWindowExposed(&form))
        return 1;
    QTest::qWait(200); // the window manager's first configure and the first paint
    PseudoTerminal drive;
    if (arguments.contains(QStringLiteral("--running")) && !showRun(form, drive, folder.path()))
        return 1;
    if (!driveFolder.isEmpty() && !showRunOnTheVirtualDrive(form))
        return 1;
    if (const qsizetype shown = arguments.indexOf(QStringLiteral("--shown")); shown > 0) {
        form.controls().currentStepReadout->setCaption(arguments.value(shown + 1));
        form.controls().distanceReadout->setCaption(arguments.value(shown + 2));
        QTest::qWait(50);
    }
    const QPixmap picture = form.grab();
    if (!picture.save(arguments.at(1))) {
        std::fprintf(stderr, "grab_window: cannot write %s\n", qPrintable(arguments.at(1)));
        return 1;
    }
    if (!driveFolder.isEmpty())
        holdLeftAfterTheRun(form);
    return 0;
}
